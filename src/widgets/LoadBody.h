#pragma once

// The kit's progress and load-state pieces: the spinner every page shows while
// it waits, and the body of a page that loads what it shows on its first show
// (loading, error with Retry, empty, content). Pages take these instead of
// drawing their own.

#include <QColor>
#include <QWidget>
#include <functional>

class QLabel;
class QStackedLayout;
class QTimer;

namespace tv::widgets {

// An arc of 270 degrees turning once a second, in the primary colour (or
// `color`), with a stroke of a tenth of its size (2 at least) unless `stroke`
// is given. It turns only while shown.
class Spinner : public QWidget
{
    Q_OBJECT
public:
    explicit Spinner(int size = 20, const QColor &color = {}, qreal stroke = 0, QWidget *parent = nullptr);
    QSize sizeHint() const override { return { m_size, m_size }; }
    bool isTurning() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_size;
    QColor m_color;
    qreal m_stroke;
    int m_angle = 0;
    QTimer *m_timer;
};

// The kit's EmptyState with a large faded icon (none for glyph 0) as its
// image, a title and an optional description. Object names "emptyView",
// "emptyTitle".
QWidget *makeEmptyView(char32_t glyph, const QString &title, const QString &description = {});

// Centred: an error icon, an optional title, the text in the error colour
// ("errorText") and a "Retry" button ("retryButton") that runs `retry`.
QWidget *makeErrorView(const QString &title, const QString &text, std::function<void()> retry);

// The body of a page that loads what it shows: a spinner while loading, the
// failure with a Retry button, the empty view, or the content. The page builds
// its content and empty view once; the body only switches between them (the
// error view alone is made for each failure and goes with it). The loader runs
// at the body's first show and again from Retry.
class LoadBody : public QWidget
{
    Q_OBJECT
public:
    enum class State { loading, error, empty, content };

    // Takes `content` and `empty` (none: showEmpty shows the content).
    explicit LoadBody(QWidget *content, QWidget *empty = nullptr, QWidget *parent = nullptr);

    void setLoader(std::function<void()> load) { m_load = std::move(load); }
    // Runs the loader now (the first show does not run it again).
    void load();

    void showLoading();
    // The failure's text (with a title above it when given) and Retry.
    void showError(const QString &text, const QString &title = {});
    void showEmpty();
    void showContent();

    State state() const { return m_state; }
    QString errorText() const;
    QWidget *content() const { return m_content; }
    QWidget *emptyView() const { return m_empty; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void dropError();

    QStackedLayout *m_stack;
    QWidget *m_loading;
    QWidget *m_content;
    QWidget *m_empty;
    QWidget *m_error = nullptr;
    QString m_errorText;
    std::function<void()> m_load;
    bool m_loaded = false;
    State m_state = State::loading;
};

} // namespace tv::widgets
