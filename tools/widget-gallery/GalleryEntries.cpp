/*
 * Describes sample widgets as named, sized builder functions and renders them to PNG files in both
 * themes. Listing the entries creates no widgets: a builder makes fresh ones when it is called
 * with a host, which must be a Navigator because the builders cast to it without a check. Simple
 * samples go through place(), which wraps them in a themed page; whole pages become the host's
 * content directly, and dialogs, sheets and menus open on top of it. Colours are read from
 * KitTheme while a builder runs, so the theme has to be set first. writeShots() keeps that order:
 * theme, host, build, wait, grab.
 */
#include "GalleryEntries.h"

#include "base/Clock.h"
#include "widgets/AnimatedViews.h"
#include "widgets/AppDialog.h"
#include "widgets/Buttons.h"
#include "widgets/Cards.h"
#include "widgets/Editors.h"
#include "widgets/HtmlView.h"
#include "widgets/InputDialogs.h"
#include "widgets/KitTheme.h"
#include "widgets/ListItems.h"
#include "widgets/MessageManager.h"
#include "widgets/Navigator.h"
#include "widgets/PopupMenu.h"
#include "widgets/Scaffold.h"
#include "widgets/Sheets.h"
#include "widgets/SmallViews.h"
#include "widgets/StaggeredGrid.h"

#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace tv::widgets;

namespace tv::gallery {

namespace {

// Puts `widget` into `host` with `margin` around it, on the surface colour.
void place(QWidget *host, QWidget *widget, int margin = 16)
{
    // The page starts without a parent and the layout makes `widget` its child, so the sample
    // lives and dies with the page.
    auto *page = new QWidget;
    // A plain child widget does not paint its own background; without this the Window colour set
    // below would not show.
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    // These colours are copied once. A later theme switch does not reach the page, so the entry
    // has to be built again.
    pal.setColor(QPalette::Window, KitTheme::instance().palette().surface);
    pal.setColor(QPalette::WindowText, KitTheme::instance().palette().onSurface);
    page->setPalette(pal);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addWidget(widget);
    // The stretch takes the spare height, which keeps the sample at the top at its preferred
    // height instead of spreading it over the host.
    layout->addStretch(1);
    // The cast is unchecked: a host that is not a Navigator gives undefined behaviour.
    static_cast<Navigator *>(host)->setContent(page);
}

// Stands in for real content in cards, pages and sheets. It returns a new label without a parent
// on each call, so one label is never shared between two builds.
QWidget *label(const QString &text)
{
    auto *l = new QLabel(text);
    l->setContentsMargins(16, 12, 16, 16);
    return l;
}

// Covers three shapes of menu item: one with a handler, one with an empty handler and two
// sub-items, and one with neither handler nor sub-items. The sub-items pass 0 where the others
// pass an icon.
QList<ActionMenuItem> menuItems()
{
    return {
        ActionMenuItem { u"Find"_s, [] {}, icons::search, {} },
        ActionMenuItem { u"Format"_s,
                         {},
                         icons::edit,
                         { ActionMenuItem { u"YAML"_s, [] {}, 0, {} }, ActionMenuItem { u"JSON"_s, [] {}, 0, {} } } },
        ActionMenuItem { u"Disabled"_s, {}, icons::info, {} },
    };
}

// Makes an entry for one card state. The arguments are captured by value because the builder runs
// long after this call has returned, and the label is made inside the builder so that each build
// gets its own.
GalleryEntry card(const QString &name, CommonCardType type, bool selected, bool pressable)
{
    return { name, { 320, 140 }, [=](QWidget *host) {
                auto *c = new CommonCard(type, 14, label(u"Card content"_s));
                c->setInfo(Info { u"Outbound mode"_s, icons::settings });
                c->setSelected(selected);
                // A card that is not pressable gets no handler at all, which is a different state
                // from one with an empty function.
                if (pressable)
                    c->setOnPressed([] {});
                place(host, c);
            } };
}

} // namespace

// The order here is the order of the rows in the gallery window and of the shots. Names become
// file names, so they must be unique: a second entry with the same name would overwrite the first
// one's picture and still be counted. Builders that capture nothing can be called any number of
// times.
QList<GalleryEntry> galleryEntries()
{
    QList<GalleryEntry> list;
    // Both card types appear unselected and selected. The last one is also the sample without a
    // press handler.
    list << card(u"card-plain"_s, CommonCardType::plain, false, true)
         << card(u"card-plain-selected"_s, CommonCardType::plain, true, true)
         << card(u"card-filled"_s, CommonCardType::filled, false, true)
         << card(u"card-filled-selected"_s, CommonCardType::filled, true, false);
    // The host is 360 wide and place() takes 16 on each side, so 328 are left for a label chosen
    // to be too long for them, next to an action button.
    list << GalleryEntry { u"info-header-actions"_s, { 360, 90 }, [](QWidget *host) {
                              place(host,
                                    new InfoHeader(
                                        Info { u"A header whose label is much too long to fit in its row"_s, icons::info },
                                        { new KitButton(icons::moreVert) }));
                          } };
    // Three cards side by side, the first selected, so both states can be compared in one picture.
    list << GalleryEntry { u"text-cards"_s, { 360, 100 }, [](QWidget *host) {
                              auto *row = new QWidget;
                              auto *l = new QHBoxLayout(row);
                              l->addWidget(new TextCard(u"Rule"_s, true, [] {}));
                              l->addWidget(new TextCard(u"Global"_s, false, [] {}));
                              l->addWidget(new TextCard(u"Direct"_s, false, [] {}));
                              place(host, row);
                          } };
    // Margin 0 because the column's own layout already brings the style's default margins.
    list << GalleryEntry { u"checkbox-card"_s, { 360, 120 }, [](QWidget *host) {
                              auto *column = new QWidget;
                              auto *l = new QVBoxLayout(column);
                              l->addWidget(new CheckboxCard(
                                  true, new QLabel(u"Ticked"_s), [] {}, [] {}));
                              l->addWidget(new CheckboxCard(
                                  false, new QLabel(u"Not ticked"_s), [] {}, [] {}));
                              place(host, column, 0);
                          } };
    // The first box has no colour of its own and is the selected one. The others take 0xAARRGGBB
    // values: 0xFF1976D2 is red 0x19, green 0x76, blue 0xD2.
    list << GalleryEntry { u"color-scheme-boxes"_s, { 380, 140 }, [](QWidget *host) {
                              auto *row = new QWidget;
                              auto *l = new QHBoxLayout(row);
                              l->addWidget(new ColorSchemeBox(std::nullopt, true, [] {}));
                              l->addWidget(new ColorSchemeBox(QColor(0xFF1976D2u), false, [] {}));
                              l->addWidget(new ColorSchemeBox(QColor(0xFF2E7D32u), false, [] {}));
                              place(host, row);
                          } };
    // One section with three kinds of row. The delegate assigned to the options decides the kind:
    // a switch, a choice from a list, or a row that opens a page.
    list << GalleryEntry { u"list-items"_s, { 400, 330 }, [](QWidget *host) {
                              auto *column = new QWidget;
                              auto *l = new QVBoxLayout(column);
                              // Without this the layout would put the style's default gap between
                              // rows that belong together.
                              l->setSpacing(0);
                              ListItemOptions sw;
                              sw.title = u"System proxy"_s;
                              sw.subtitle = u"Attach HTTP proxy to VpnService"_s;
                              sw.leadingIcon = icons::settings;
                              sw.delegate = SwitchDelegate { true, {} };
                              ListItemOptions options;
                              options.title = u"Mode"_s;
                              options.subtitle = u"rule"_s;
                              options.leadingIcon = icons::palette;
                              // The current value has to be one of the listed options for the row
                              // to show a real choice; here "rule" is the first of two.
                              options.delegate = OptionsDelegate { u"Mode"_s, { u"rule"_s, u"global"_s }, u"rule"_s, {}, {}, {} };
                              ListItemOptions open;
                              open.title = u"Bypass domain"_s;
                              open.leadingIcon = icons::chevronRight;
                              open.delegate = OpenDelegate { [] { return new QLabel(u"page"_s); }, 400.0, false, false, {} };
                              // The widgets to lay out are those returned here, in that order,
                              // rather than the three items passed in.
                              const QList<QWidget *> rows = generateSection(
                                  { new ListItem(sw), new ListItem(options), new ListItem(open) }, u"Network"_s);
                              for (QWidget *w : rows)
                                  l->addWidget(w);
                              place(host, column, 0);
                          } };
    // Three rows are the fewest that show a first, a middle and a last position. Row 0 is first,
    // row 1 is the ticked one, row 2 is last, and all are in selecting mode.
    list << GalleryEntry { u"selectable-items"_s, { 360, 220 }, [](QWidget *host) {
                              auto *column = new QWidget;
                              auto *l = new QVBoxLayout(column);
                              l->setSpacing(0);
                              for (int i = 0; i < 3; ++i) {
                                  SelectableItemCard::Options o;
                                  o.title = u"example%1.com"_s.arg(i);
                                  o.value = i == 1;
                                  o.selecting = true;
                                  o.isFirst = i == 0;
                                  o.isLast = i == 2;
                                  l->addWidget(new SelectableItemCard(o));
                              }
                              place(host, column);
                          } };
    list << GalleryEntry { u"chips-and-empty-state"_s, { 400, 360 }, [](QWidget *host) {
                              auto *column = new QWidget;
                              auto *l = new QVBoxLayout(column);
                              auto *chips = new FlowBox(8);
                              chips->addWidget(new CommonChip(u"keyword"_s, ChipType::delete_, [] {}));
                              chips->addWidget(new CommonChip(
                                  u"Action"_s, ChipType::action, [] {}, icons::add));
                              l->addWidget(chips);
                              auto *empty = new EmptyState(u"No data"_s, emptyIllustration(EmptyIllustration::data));
                              // The stretch added by place() would otherwise take the spare height
                              // and leave the empty state at its preferred size.
                              empty->setMinimumHeight(290);
                              l->addWidget(empty);
                              place(host, column);
                          } };
    // One entry for each of these illustrations; the data one already appears in the entry above.
    for (const auto which :
         { EmptyIllustration::logs, EmptyIllustration::proxies, EmptyIllustration::scripts, EmptyIllustration::rules }) {
        // Takes the last path segment and cuts it at its first dot, so a path ending in
        // "/logs.svg" would give "logs" and the entry "empty-logs". The base names must differ, or
        // entries would share a name.
        const QString name = emptyAssetPath(which).section(u'/', -1).section(u'.', 0, 0);
        // `which` is captured by value, since the loop variable is gone when the builder runs.
        list << GalleryEntry { u"empty-"_s + name, { 240, 240 }, [which](QWidget *host) {
                                  place(host, emptyIllustration(which));
                              } };
    }
    // The spans cover 4 + 2 + 1 + 1 + 4 = 12 cells, just enough to fill four columns and three
    // rows without a hole. Each tile is labelled with its own span, so a misplaced one is easy to
    // spot.
    list << GalleryEntry { u"staggered-grid"_s, { 420, 260 }, [](QWidget *host) {
                              auto *grid = new StaggeredGrid(4, 8, 8);
                              const QList<std::pair<int, int>> spans = { { 2, 2 }, { 2, 1 }, { 1, 1 }, { 1, 1 }, { 4, 1 } };
                              for (const auto &[c, r] : spans)
                                  grid->addTile(new CommonCard(CommonCardType::filled, 14, label(u"%1×%2"_s.arg(c).arg(r))), c,
                                                r);
                              place(host, grid);
                          } };
    // Shows both states of the arrow, and a greyed button beside a normal filled one for
    // comparison.
    list << GalleryEntry { u"small-animated-views"_s, { 480, 120 }, [](QWidget *host) {
                              auto *row = new QWidget;
                              auto *l = new QHBoxLayout(row);
                              l->addWidget(new TurningArrow(false));
                              l->addWidget(new TurningArrow(true));
                              auto *star = new SpinningStar;
                              // A fixed size keeps the row layout from stretching the star.
                              star->setFixedSize(40, 40);
                              l->addWidget(star);
                              l->addWidget(new GreyscaleBox(new KitButton(KitButton::Kind::filled, u"Grey"_s), true));
                              l->addWidget(new KitButton(KitButton::Kind::filled, u"Filled"_s));
                              l->addWidget(new KitButton(KitButton::Kind::tonal, u"Tonal"_s));
                              place(host, row);
                          } };
    // A scaffold is a whole page, so it becomes the host's content itself, without the margin and
    // surface page of place().
    list << GalleryEntry { u"scaffold"_s, { 480, 320 }, [](QWidget *host) {
                              auto *scaffold
                                  = new CommonScaffold(u"Logs"_s, label(u"Body"_s), { new KitButton(icons::moreVert) });
                              // The last field is the query. It is absent here, while the next
                              // entry passes a present but empty string; that is the only
                              // difference between their search states.
                              scaffold->setSearchState(AppBarSearchState { [](const QString &) {}, true, std::nullopt });
                              scaffold->addKeyword(u"error"_s);
                              scaffold->addKeyword(u"dns"_s);
                              static_cast<Navigator *>(host)->setContent(scaffold);
                          } };
    list << GalleryEntry { u"scaffold-searching"_s, { 480, 200 }, [](QWidget *host) {
                              auto *scaffold = new CommonScaffold(u"Logs"_s, label(u"Body"_s));
                              // QString() makes the optional hold an empty query, which is not the
                              // same as std::nullopt.
                              scaffold->setSearchState(AppBarSearchState { [](const QString &) {}, true, QString() });
                              static_cast<Navigator *>(host)->setContent(scaffold);
                          } };
    list << GalleryEntry {
        u"toast-and-snack"_s,
        { 560, 260 },
        [](QWidget *host) {
            // The manager keeps working with this clock after the builder has returned, so a local
            // one would leave it a dangling pointer. Being static, the clock is shared by every
            // build of this entry, and the builder never advances it.
            static VirtualClock clock;
            auto *manager = new MessageManager(label(u"Page under the toast"_s), &clock);
            // The manager is put into the host before the messages are posted, so they appear in a
            // widget tree that is already in place.
            static_cast<Navigator *>(host)->setContent(manager);
            manager->message(
                u"Profile updated. A long message shows at most three lines and is cut with an ellipsis after the third line, "
                u"however long it goes on and on and on."_s,
                state::MessageAction { u"Undo"_s, [] {} });
            manager->snack(SnackMessage { u"Copied to clipboard"_s, 1000, {}, {}, false });
        }
    };
    // The page is placed first so that the picture shows the dialog over content.
    list << GalleryEntry { u"confirm-dialog"_s, { 480, 320 }, [](QWidget *host) {
                              place(host, label(u"Page behind the dialog"_s));
                              auto *dialog
                                  = new CommonDialog(u"tip"_s, new QLabel(u"The current page has changes, confirm reset?"_s),
                                                     { new KitButton(KitButton::Kind::text, u"Cancel"_s),
                                                       new KitButton(KitButton::Kind::text, u"Confirm"_s) });
                              AppDialogOptions o;
                              o.context = host;
                              // The call has to return with the dialog still open: writeShots()
                              // starts its wait and its grab only after the builder is done.
                              showAppDialog(dialog, o);
                          } };
    list << GalleryEntry {
        u"options-dialog"_s,
        { 480, 400 },
        [](QWidget *host) {
            AppDialogOptions o;
            o.context = host;
            showAppDialog(new OptionsDialog(u"Mode"_s, { u"rule"_s, u"global"_s, u"direct"_s }, u"global"_s, {}), o);
        }
    };
    // The initial value 7891 differs from the reset value 7890, so the dialog shows a field that
    // has something to reset.
    list << GalleryEntry { u"text-input-dialog"_s, { 480, 320 }, [](QWidget *host) {
                              TextInputDialog::Options t;
                              t.title = u"Mixed port"_s;
                              t.initialValue = u"7891"_s;
                              t.resetValue = u"7890"_s;
                              t.labelText = u"Port"_s;
                              AppDialogOptions o;
                              o.context = host;
                              showAppDialog(new TextInputDialog(t), o);
                          } };
    // One field is filled and the other empty, which shows both looks in one dialog.
    list << GalleryEntry { u"key-value-dialog"_s, { 480, 380 }, [](QWidget *host) {
                              AppDialogOptions o;
                              o.context = host;
                              showAppDialog(new KeyValueInputDialog(u"Add"_s, InputField { u"Key"_s, u"example.com"_s, {} },
                                                                    InputField { u"Value"_s, QString(), {} }),
                                            o);
                          } };
    list << GalleryEntry { u"palette-dialog"_s, { 480, 560 }, [](QWidget *host) {
                              AppDialogOptions o;
                              o.context = host;
                              showAppDialog(new PaletteDialog, o);
                          } };
    // The sheet's content is made in a function handed to the call, not up front, so the widget is
    // created when the sheet asks for it.
    list << GalleryEntry { u"side-sheet"_s, { 800, 420 }, [](QWidget *host) {
                              place(host, label(u"Page behind the sheet"_s));
                              showSideSheet(
                                  [] {
                                      return new AdaptiveSheetScaffold(SheetType::sideSheet, label(u"Sheet body"_s),
                                                                       u"Side sheet"_s);
                                  },
                                  360, host, true);
                          } };
    list << GalleryEntry { u"bottom-sheet"_s, { 480, 420 }, [](QWidget *host) {
                              place(host, label(u"Page behind the sheet"_s));
                              openBottomSheet(
                                  host,
                                  [] {
                                      return new AdaptiveSheetScaffold(SheetType::bottomSheet, label(u"Sheet body"_s),
                                                                       u"Bottom sheet"_s);
                                  },
                                  false);
                          } };
    // The first function makes the button and is given a way to open the menu; the second makes
    // the panel.
    list << GalleryEntry { u"popup-menu"_s, { 420, 320 }, [](QWidget *host) {
                              auto *anchor = new PopupMenuAnchor(
                                  [](PopupMenuAnchor::Open open) {
                                      auto *button = new KitButton(icons::moreVert);
                                      // `open` is copied into the handler because the parameter is
                                      // gone by the time of a click. With the button as context,
                                      // the connection ends together with it.
                                      QObject::connect(button, &KitButton::clicked, button, [open] { open({}); });
                                      return button;
                                  },
                                  [] { return new PopupMenuPanel(menuItems()); });
                              place(host, anchor);
                              // Opens the menu without a click so that a still picture shows it.
                              // The anchor must already be in the host, hence after place().
                              anchor->open(QPointF(0, 40));
                          } };
    list << GalleryEntry { u"list-editor"_s, { 420, 360 }, [](QWidget *host) {
                              static_cast<Navigator *>(host)->setContent(
                                  makeListInputPage(u"Bypass domain"_s, { u"localhost"_s, u"*.local"_s, u"10.0.0.0/8"_s }));
                          } };
    // The counterpart to the filled list above: an editor with no entries.
    list << GalleryEntry { u"map-editor-empty"_s, { 420, 360 }, [](QWidget *host) {
                              static_cast<Navigator *>(host)->setContent(makeMapInputPage(u"Hosts"_s, {}));
                          } };
    // The text mixes a heading, bold, italic, a list, a table, a quote, inline code, a link and an
    // image whose address is not a URL, so one picture covers these Markdown forms.
    list << GalleryEntry { u"html-view"_s, { 900, 640 }, [](QWidget *host) {
                              AppDialogOptions o;
                              o.context = host;
                              showAppDialog(
                                  new HtmlView(u"Maintenance notice"_s,
                                               u"# Upgrade\n\nThe **panel** moves on *Sunday*.\n\n- item one\n- item two\n\n| a "
                                               u"| b |\n|---|---|\n| 1 | 2 |\n\n"
                                               u"> quoted\n\n`code` and [a link](https://example.com)\n\n![missing](notaurl)"_s),
                                  o);
                          } };
    list << GalleryEntry { u"title-bar"_s, { 400, 28 }, [](QWidget *host) {
                              static_cast<Navigator *>(host)->setContent(new WindowTitleBar);
                          } };
    return list;
}

// A picture that cannot be saved is skipped and not counted, so a result below twice the number of
// entries means some are missing. It needs a running QApplication and changes the global theme
// while it works.
int writeShots(const QString &dir)
{
    if (!QDir().mkpath(dir))
        return -1;
    int written = 0;
    for (const bool dark : { false, true }) {
        // Must come before the builders run, since they copy the theme's colours.
        KitTheme::instance().setDark(dark);
        for (const GalleryEntry &entry : galleryEntries()) {
            // A new host for each entry, destroyed at the end of the pass, so nothing opened by
            // one entry shows up in the next.
            Navigator host;
            host.resize(entry.size);
            // Has to be set before show(): the host is then laid out and treated as visible, but
            // no window appears on the screen.
            host.setAttribute(Qt::WA_DontShowOnScreen);
            host.show();
            entry.build(&host);
            // Let entrance animations end.
            QEventLoop loop;
            // The local loop keeps timers and animations running during the wait. With 32 entries
            // in two themes that is 64 waits of 420 ms, so a full run takes at least about 27
            // seconds.
            QTimer::singleShot(420, &loop, &QEventLoop::quit);
            loop.exec();
            // For example "card-plain" gives "card-plain-light.png" and then
            // "card-plain-dark.png". The suffix also selects the PNG format in save().
            const QString file = dir + u"/"_s + entry.name + (dark ? u"-dark.png"_s : u"-light.png"_s);
            if (host.grab().save(file))
                ++written;
        }
    }
    // Leaves the light theme set, whatever it was before the call.
    KitTheme::instance().setDark(false);
    return written;
}

} // namespace tv::gallery
