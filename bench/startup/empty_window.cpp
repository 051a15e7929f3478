// The yardstick of the start-up benchmark: a Qt Widgets program that opens
// one empty window of the application's default size and says when it was
// first painted. It runs until it is ended.
//
// With --text the window also shows two lines of text, Chinese and Latin, in
// the toolkit's default font: the least any window with text pays for the
// font set-up, which the empty window never does.

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

namespace {

class EmptyWindow : public QWidget
{
protected:
    bool event(QEvent *event) override
    {
        const bool handled = QWidget::event(event);
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            // Said once the whole frame is out, as the application says it:
            // the children paint after the window, and the frame reaches the
            // window system after them, in this same pass.
            QMetaObject::invokeMethod(
                this,
                [] {
                    std::fputs("window painted\n", stdout);
                    std::fflush(stdout);
                },
                Qt::QueuedConnection);
        }
        return handled;
    }

private:
    bool m_painted = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    EmptyWindow window;
    if (QApplication::arguments().contains(QStringLiteral("--text"))) {
        auto *layout = new QVBoxLayout(&window);
        QFont title = window.font();
        title.setPixelSize(24);
        auto *brand = new QLabel(QStringLiteral("岚桥云"));
        brand->setFont(title);
        layout->addWidget(brand);
        layout->addWidget(new QLabel(QStringLiteral("欢迎回来，请登录您的账户 / Welcome back, please log in")));
    }
    window.resize(680, 580);
    window.show();
    return QApplication::exec();
}
