#pragma once

// The resources page: one row per geo data file (GEOIP, GEOSITE, MMDB, ASN)
// with the file's size and age, its download address, and the "Edit" and
// "Sync" actions.

#include "core/GeoData.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QHBoxLayout;

namespace tv::widgets {
class CommonScaffold;
}

namespace tv::pages {

class GeoResourceItem : public QWidget
{
    Q_OBJECT
public:
    // `home` empty: the application's home directory.
    GeoResourceItem(core::GeoResource resource, QString home = {}, QWidget *parent = nullptr);
    const core::GeoResource &resource() const { return m_resource; }
    // The file line as shown; empty while the file is missing.
    QString fileLine() const;
    // The address as shown; none when the patch has none (the row draws nothing).
    std::optional<QString> shownUrl() const;
    bool busy() const;

    // The "Edit" action: the address dialog, then the patch.
    QCoro::Task<> editUrl();
    // The "Sync" action.
    QCoro::Task<> sync();

Q_SIGNALS:
    void synced();

private:
    void redraw();

    core::GeoResource m_resource;
    QString m_home;
    QLabel *m_title;
    QWidget *m_content;
    QLabel *m_file;
    QLabel *m_url;
    QHBoxLayout *m_actions;
    QWidget *m_syncChip;
    QWidget *m_spinner;
    QPointer<core::GeoResourceSync> m_sync;
};

class GeoResourcesPage : public QWidget
{
    Q_OBJECT
public:
    explicit GeoResourcesPage(QWidget *parent = nullptr);
    QList<GeoResourceItem *> rows() const { return m_rows; }

private:
    QList<GeoResourceItem *> m_rows;
};

} // namespace tv::pages
