// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/UPrevRun.h"

#include "winapi/kernel32.h"
#include "winapi/user_runtime_dir.h"

// Claims a named mutex at start-up and sorts the outcome into three: the mutex is new, it already
// existed and PrevInstanceRunning is set, or it could not be had and failure holds the reason.
// CheckPrevInstance must run before either result is read; main looks at the flag first, then at
// failure.log.
bool PrevInstanceRunning = false;

namespace {

InstanceCheckFailure failure;

QString reasonOf(const os::RuntimeDirProblem& p) {
    const QString path = QString::fromLocal8Bit(p.path.c_str());
    switch (p.kind) {
    case os::RuntimeDirProblem::None:
        break;
    case os::RuntimeDirProblem::CannotMake:
        return QStringLiteral("не удаётся создать папку %1").arg(path);
    case os::RuntimeDirProblem::NotADirectory:
        return QStringLiteral("%1 — не папка, а ссылка или файл").arg(path);
    case os::RuntimeDirProblem::OtherOwner:
        return QStringLiteral("папка %1 принадлежит другому пользователю").arg(path);
    // The mode is shown as four octal digits padded with zeros: a value of 493 reads 0755.
    case os::RuntimeDirProblem::OpenMode:
        return QStringLiteral("папка %1 открыта другим пользователям (права %2)")
            .arg(path)
            .arg(p.value, 4, 8, QLatin1Char('0'));
    }
    return {};
}

} // namespace

void CheckPrevInstance() {
    PrevInstanceRunning = false;
    failure = {};
    HANDLE mutex = CreateMutexA(nullptr, TRUE, InstanceName);
    // Read before another call can overwrite it: CreateMutexA returns a valid handle for an
    // existing mutex too, and only this code tells the two apart.
    const DWORD error = GetLastError();
    // Only a lock that another instance holds means it runs; any other
    // failure leaves that unknown and is said.
    if (mutex && error == ERROR_ALREADY_EXISTS)
        PrevInstanceRunning = true;
    if (!mutex) {
        os::RuntimeDirProblem problem;
        // Looks for a cause the user can act on; when the folder has no problem, the bare error
        // number is reported.
        os::userRuntimeDir(&problem);
        if (problem.kind != os::RuntimeDirProblem::None) {
            failure.log = os::describe(problem) +
                          "; Wispel keeps its per-session objects only in a folder of its own "
                          "user with mode 0700";
            failure.message =
                QStringLiteral("Wispel не может запуститься: %1.\n\nСлужебная папка должна "
                               "принадлежать вам и быть закрыта для других (права 0700). "
                               "Удалите её или задайте переменную XDG_RUNTIME_DIR.")
                    .arg(reasonOf(problem));
        } else {
            // main refuses to start only when log is not empty, so both branches must fill it.
            failure.log =
                "cannot make the single-instance lock (error " + std::to_string(error) + ")";
            failure.message =
                QStringLiteral("Wispel не может запуститься: не удаётся проверить, не запущен "
                               "ли он уже (ошибка %1).")
                    .arg(error);
        }
    }
    // Only the object's existence matters; nobody waits on it.
    if (mutex)
        ReleaseMutex(mutex);
}

const InstanceCheckFailure& PrevInstanceCheckFailure() {
    return failure;
}
