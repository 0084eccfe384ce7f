// The receive worker's life within the main window's.
#include "main_window/UWispel.h"

#include "transport/UTHread.h"

void TfWispel::StartReceiver() {
    if (receiveWorker_)
        return;
    receiveWorker_ = new TGetMsg;
    receiveWorker_->OnTerminate = ReceiverTerminated;
    receiveWorker_->Resume();
}

void TfWispel::StopReceiver() {
    if (!receiveWorker_)
        return;
    // Not waited for: it leaves its loop within one polling period, and a
    // step blocked on the window ends when the window goes.
    receiveWorker_->Terminate();
    receiveWorker_ = nullptr;
}
