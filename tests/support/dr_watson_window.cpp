// Plays a crash-report window in the tests: a dialog titled argv[1] (default
// "Dr. Watson") that Escape closes. Exit code 0 when closed, 3 when nobody
// closed it within 60 s, so it never outlives a failed test for long.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace {

class CrashReportDialog : public QDialog {
public:
    explicit CrashReportDialog(const QString &title)
    {
        setWindowTitle(title);
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("The program has crashed."), this));
    }

protected:
    // The first paint means the window is mapped and exposed, so it can take
    // the keyboard focus: that is what a test waits for.
    void paintEvent(QPaintEvent *event) override
    {
        QDialog::paintEvent(event);
        if (!announced_) {
            announced_ = true;
            std::fputs("shown\n", stdout);
            std::fflush(stdout);
        }
    }

private:
    bool announced_ = false;
};

}  // namespace

// In a sanitizer build, Qt's and D-Bus's one-time allocations would turn the
// exit code the tests read into a leak report's.
extern "C" const char *__lsan_default_options()
{
    return "detect_leaks=0";
}

int main(int argc, char **argv)
{
    // Read before QApplication, which removes the arguments it recognises.
    const QString title = argc > 1 ? QString::fromUtf8(argv[1]) : QStringLiteral("Dr. Watson");

    QApplication app(argc, argv);
    CrashReportDialog dialog(title);
    QObject::connect(&dialog, &QDialog::finished, &app, [&app] { app.exit(0); });
    QTimer::singleShot(60'000, &app, [&app] { app.exit(3); });
    dialog.show();
    return app.exec();
}
