// The yardstick of the start-up benchmark: a Qt Widgets program that opens
// one empty window of the application's default size and says when it was
// first painted. It runs until it is ended.

#include <QApplication>
#include <QEvent>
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
            std::fputs("window painted\n", stdout);
            std::fflush(stdout);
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
    window.resize(680, 580);
    window.show();
    return QApplication::exec();
}
