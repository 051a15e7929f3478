#pragma once

// The Salesmartly chat: its page at the configured address.

#include "pages/support/ChatPages.h"

namespace tv::pages::support {

class SalesmartlyChatPage : public ChatPageBase
{
    Q_OBJECT
public:
    enum class LoadState { initial, loading, loaded, error };

    explicit SalesmartlyChatPage(QString address, QWidget *parent = nullptr);
    ~SalesmartlyChatPage() override;

    LoadState loadState() const { return m_loadState; }
    QString pageUrl() const { return m_url; }
    void retry();

protected:
    void start() override;

private:
    void beginLoading();
    void createView();
    void onLoadStop();
    void onLoadError(const QString &text);
    void redraw();

    QString m_url;
    LoadState m_loadState = LoadState::initial;
};

} // namespace tv::pages::support
