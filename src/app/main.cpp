// Program entry. The single-instance guard, the activation broadcast and the
// main window come with the application shell.
#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName("Wispel 3.30");
    return 0;
}
