#pragma once

// The page shown instead of the application when start-up fails: what went
// wrong and where, with a button that copies both. Its texts are fixed
// English texts, not message keys (the message tables may be what failed),
// and it uses the toolkit's default look, not the application's theme.

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace tv::app {

class ErrorApp : public QWidget
{
    Q_OBJECT

public:
    ErrorApp(QString error, QString stackTrace, QWidget *parent = nullptr);

    // "=== ERROR ===\n" + error + "\n\n=== STACK TRACE ===\n" + trace.
    static QString copyText(const QString &error, const QString &stackTrace);

    QString error() const { return m_error; }
    QString stackTrace() const { return m_stackTrace; }
    QPushButton *copyButton() const { return m_copy; }
    // Puts copyText on the clipboard and shows the short notice.
    void copyDetails();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeButton();

    QString m_error;
    QString m_stackTrace;
    QPushButton *m_copy;
    QLabel *m_notice;
};

} // namespace tv::app
