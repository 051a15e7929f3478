/*
 * Small widgets for lists and empty pages: chips, recoloured illustrations, eliding text, boxes
 * that animate a change of child, a thin scroll bar and text with emoji. What is painted in theme
 * colours reads them from KitTheme while painting, but the illustrations are prepared ahead and
 * renewed on its changed signal. The two animated boxes take over their children: a replaced child
 * plays its way out and is then deleted, unless the scale switcher has got it back by then. The
 * scroll bar paints and drags by the same thumb geometry, so the two must stay each other's
 * inverse.
 */
#include "widgets/SmallViews.h"

#include "widgets/Buttons.h"
#include "widgets/Curves.h"
#include "widgets/ElidedLabel.h"
#include "widgets/LayoutUtils.h"
#include "widgets/PlainText.h"
#include "widgets/TextMetrics.h"

#include <QFile>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QAbstractScrollArea>
#include <QSvgRenderer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tv::widgets {

// ---- CommonChip

CommonChip::CommonChip(const QString &label, ChipType type, std::function<void()> onPressed, char32_t avatar, QWidget *parent)
    : QAbstractButton(parent)
    , m_type(type)
    , m_avatar(avatar)
    , m_onPressed(std::move(onPressed))
{
    setText(label);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // Only an action chip runs its callback on a click anywhere. A delete chip runs it from
    // mouseReleaseEvent, so that a click on its text deletes nothing.
    if (type == ChipType::action)
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (m_onPressed)
                m_onPressed();
        });
}

QSize CommonChip::sizeHint() const
{
    // The sums here must match the offsets in paintEvent. For a text 50 wide the chip is 74, with
    // an avatar 96, and with a delete glyph as well 118.
    const QFontMetrics fm(KitTheme::instance().font(TextStyle::labelLarge));
    int w = 8 + 4 + fm.horizontalAdvance(text()) + 4 + 8;
    if (m_avatar)
        w += 18 + 4;
    if (m_type == ChipType::delete_)
        w += 18 + 4;
    return { w, 32 };
}

// An 18 square, 8 from the right edge and centred vertically: in a chip of 118 by 32 it starts at
// 92, 7.
QRect CommonChip::deleteRect() const
{
    return { width() - 8 - 18, (height() - 18) / 2, 18, 18 };
}

void CommonChip::mouseReleaseEvent(QMouseEvent *event)
{
    // The target is grown by 4 on each side to 26 by 26, which is easier to hit than the glyph.
    // The base class is not called in this case, so no clicked signal follows, and the pressed
    // look has to be ended by hand.
    if (m_type == ChipType::delete_ && deleteRect().adjusted(-4, -4, 4, 4).contains(event->position().toPoint())) {
        setDown(false);
        if (m_onPressed)
            m_onPressed();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void CommonChip::paintEvent(QPaintEvent *)
{
    const KitPalette &pal = KitTheme::instance().palette();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Half a pixel inwards, so that the 1 wide outline falls on whole pixels and isn't cut at the
    // widget's edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    if (isDown())
        p.fillPath(path, withAlpha(pal.onSurfaceVariant, 31));
    p.setPen(QPen(pal.outlineVariant, 1));
    p.drawPath(path);
    int x = 8;
    if (m_avatar) {
        p.setFont(KitTheme::iconFont(18));
        p.setPen(pal.primary);
        p.drawText(QRect(x, 0, 18, height()), Qt::AlignCenter, KitTheme::iconText(m_avatar));
        x += 22;
    }
    p.setFont(KitTheme::instance().font(TextStyle::labelLarge));
    p.setPen(pal.onSurfaceVariant);
    // The text gets what lies between the glyphs. In the chip of 118 with both glyphs x is 30 and
    // right is 88, so the text starts at 34 with 50 left for it, just what sizeHint measured.
    const int right = m_type == ChipType::delete_ ? deleteRect().left() - 4 : width() - 8;
    p.drawText(QRect(x + 4, 0, right - x - 8, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (m_type == ChipType::delete_) {
        p.setFont(KitTheme::iconFont(18));
        p.drawText(deleteRect(), Qt::AlignCenter, KitTheme::iconText(icons::close));
    }
}

// ---- empty illustrations

QString emptyAssetPath(EmptyIllustration which)
{
    switch (which) {
    case EmptyIllustration::logs:
        return u"assets/images/empty/log.svg"_s;
    case EmptyIllustration::proxies:
        return u"assets/images/empty/proxy.svg"_s;
    case EmptyIllustration::data:
        return u"assets/images/empty/data.svg"_s;
    case EmptyIllustration::scripts:
        return u"assets/images/empty/script.svg"_s;
    case EmptyIllustration::rules:
        return u"assets/images/empty/rule.svg"_s;
    }
    return {};
}

StarShape emptyStar(EmptyIllustration which)
{
    switch (which) {
    case EmptyIllustration::logs:
        return { 5, 0.8, 0.7, 0.1, 0, 0.5 };
    case EmptyIllustration::proxies:
        return { 12, 0.8, 0.5, 0.4, 0, 0.6 };
    case EmptyIllustration::data:
        return { 3, 1.0, 0.3, 0.5, 0, 0.2 };
    case EmptyIllustration::scripts:
        return { 3, 0.6, 0.6, 0.2, 0, 0.1 };
    case EmptyIllustration::rules:
        return { 7, 0.3, 0.9, 0.1, 0, 0 };
    }
    return {};
}

QColor emptyStarColor(EmptyIllustration which, const KitPalette &palette)
{
    return which == EmptyIllustration::logs ? palette.primaryContainer : palette.secondaryContainer;
}

// The drawings carry fixed colours that stand for palette roles. Matching is by case: the
// placeholders hold capital letters while QColor::name writes small ones, so a colour put in by
// one step can't be taken for a placeholder by the next. A drawing that writes these colours in
// small letters would keep them.
QString recolorEmptySvg(QString svg, const KitPalette &palette)
{
    const std::pair<const char *, QColor> replacements[] = {
        { "#E8DEF8", palette.secondaryContainer },
        { "#6750A4", palette.primary },
        { "#FDF7FF", palette.surface },
        { "#C4C7C5", palette.outlineVariant },
    };
    for (const auto &[placeholder, color] : replacements)
        svg.replace(QLatin1StringView(placeholder), color.name(QColor::HexRgb), Qt::CaseSensitive);
    return svg;
}

// Looks in the compiled-in resources first and then for a plain file. The outcome is cached by
// path for the life of the process, failures included, so a file that appears or changes later
// isn't noticed. The text is kept as it was read, because each theme needs its own recolouring.
std::optional<QString> EmptyImage::loadAsset(const QString &path)
{
    static QHash<QString, std::optional<QString>> cache;
    const auto it = cache.constFind(path);
    if (it != cache.constEnd())
        return *it;
    std::optional<QString> text;
    for (const QString &candidate : QStringList { u":/"_s + path, path }) {
        QFile file(candidate);
        if (file.open(QIODevice::ReadOnly)) {
            text = QString::fromUtf8(file.readAll());
            break;
        }
    }
    cache.insert(path, text);
    return text;
}

EmptyImage::EmptyImage(const QString &assetPath, QWidget *parent)
    : QWidget(parent)
    , m_path(assetPath)
{
    setFixedSize(200, 200);
    reload();
    connect(&KitTheme::instance(), &KitTheme::changed, this, [this] {
        reload();
        update();
    });
}

void EmptyImage::reload()
{
    delete m_renderer;
    const std::optional<QString> text = loadAsset(m_path);
    // Two things count as failure: no text could be read, or the renderer can't use it. In both
    // cases paintEvent shows the error glyph.
    m_failed = !text;
    if (text) {
        m_renderer = new QSvgRenderer(recolorEmptySvg(*text, KitTheme::instance().palette()).toUtf8(), this);
        m_failed = !m_renderer->isValid();
    }
}

void EmptyImage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Painted first, so it lies behind the drawing, and behind the error glyph too.
    if (m_star)
        p.fillPath(starPath(QRectF(rect()), *m_star), m_starColor);
    if (m_failed || !m_renderer) {
        p.setFont(KitTheme::iconFont(48));
        p.setPen(KitTheme::instance().palette().error);
        p.drawText(rect(), Qt::AlignCenter, KitTheme::iconText(icons::error));
        return;
    }
    // Scaled to fit 200 by 200 with its proportions kept, then centred: a drawing of 400 by 300
    // becomes 200 by 150 with its top at 25.
    QSizeF size = m_renderer->defaultSize();
    size.scale(QSizeF(200, 200), Qt::KeepAspectRatio);
    QRectF target(QPointF(0, 0), size);
    target.moveCenter(QRectF(rect()).center());
    m_renderer->render(&p, target);
}

QWidget *emptyIllustration(EmptyIllustration which)
{
    auto *image = new EmptyImage(emptyAssetPath(which));
    image->m_star = emptyStar(which);
    image->m_starColor = emptyStarColor(which, KitTheme::instance().palette());
    // This runs after the image's own handler, which was connected in its constructor and asks for
    // the repaint. That is early enough, since update only schedules the painting. With the image
    // as context the connection ends when the image is deleted.
    QObject::connect(&KitTheme::instance(), &KitTheme::changed, image,
                     [image, which] { image->m_starColor = emptyStarColor(which, KitTheme::instance().palette()); });
    return image;
}

// ---- EmptyState

EmptyState::EmptyState(const QString &label, QWidget *image, QWidget *parent)
    : QWidget(parent)
    , m_column(new QWidget(this))
    , m_label(new QLabel(label))
    , m_description(new QLabel)
{
    setObjectName(u"EmptyState"_s);
    m_label->setObjectName(u"emptyTitle"_s);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    auto *layout = new QVBoxLayout(m_column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    // The image is optional; without it the label comes first.
    if (image)
        layout->addWidget(image, 0, Qt::AlignHCenter);
    useTextStyle(m_label, TextStyle::titleMedium, [](QFont &f) { f.setWeight(QFont::Bold); });
    m_label->setAlignment(Qt::AlignHCenter);
    useKitColor(m_label, QPalette::WindowText, &KitPalette::onSurface, 204);
    layout->addWidget(m_label, 0, Qt::AlignHCenter);
    m_description->setTextFormat(Qt::PlainText);
    m_description->setWordWrap(true);
    m_description->setAlignment(Qt::AlignHCenter);
    useTextStyle(m_description, TextStyle::bodyMedium);
    useKitColor(m_description, QPalette::WindowText, &KitPalette::onSurfaceVariant, 150);
    // A hidden widget takes no room in the layout, so without a description there is no empty gap
    // below the label. setDescription shows it once it has text and hides it again for an empty
    // one.
    m_description->hide();
    layout->addWidget(m_description, 0, Qt::AlignHCenter);
}

void EmptyState::setDescription(const QString &description)
{
    m_description->setText(description);
    m_description->setVisible(!description.isEmpty());
}

QString EmptyState::label() const
{
    return m_label->text();
}

void EmptyState::setLabel(const QString &label)
{
    m_label->setText(label);
}

void EmptyState::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No wider than the view: a long label or description wraps.
    const int w = std::min(width(), m_column->sizeHint().width());
    const int h = m_column->hasHeightForWidth() ? m_column->heightForWidth(w) : m_column->sizeHint().height();
    // Alignment -0.25 on a scale from -1 (top) to 1 (bottom).
    const int free = std::max(0, height() - h);
    // With 500 of height and content of 200, 300 are free and y is 112, somewhat above the centre
    // at 150. Content higher than the view leaves nothing free, so it starts at the top and gets
    // the view's height.
    const int y = int(free * (1 - 0.25) / 2);
    m_column->setGeometry((width() - w) / 2, y, w, std::min(height(), h));
}

// ---- TooltipText

TooltipText::TooltipText(const QString &text, TextStyle style, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_style(style)
{
    // The height is fixed to one hint, while the width may shrink below it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TooltipText::setText(const QString &text)
{
    m_text = text;
    updateGeometry();
    update();
    // Checked here as well as in resizeEvent, because a new text may fit or overflow without any
    // change of size.
    setToolTip(needsTooltip(width()) ? plainToolTip(m_text) : QString());
}

void TooltipText::setColor(const QColor &color)
{
    m_color = color;
    update();
}

// Uses the same measure as sizeHint, which rounds up, so a widget at its hinted width has no
// tooltip.
bool TooltipText::needsTooltip(double available) const
{
    return TextMetrics::current().computeTextSize(m_text, m_style, 1).width() > available;
}

QSize TooltipText::sizeHint() const
{
    const QSizeF s = TextMetrics::current().computeTextSize(m_text, m_style, 1);
    return { int(std::ceil(s.width())), int(std::ceil(s.height())) };
}

QSize TooltipText::minimumSizeHint() const
{
    // No minimum width, so that a narrow layout can squeeze the text; paintEvent then elides it
    // and the tooltip carries the whole.
    return { 0, sizeHint().height() };
}

void TooltipText::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    setToolTip(needsTooltip(width()) ? plainToolTip(m_text) : QString());
}

void TooltipText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QFont font = KitTheme::instance().font(m_style);
    p.setFont(font);
    p.setPen(m_color.isValid() ? m_color : KitTheme::instance().palette().onSurface);
    const QString shown = QFontMetricsF(font).elidedText(m_text, Qt::ElideRight, width());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

// ---- FadeThroughBox

FadeThroughBox::FadeThroughBox(QWidget *child, Qt::Alignment alignment, QWidget *parent)
    : QWidget(parent)
    , m_alignment(alignment)
{
    // The first child appears at once, without a fade.
    if (child) {
        m_child = child;
        child->setParent(this);
        place(child);
    }
}

// A child gets its hinted size, cut to the box, or the whole box when it has no valid hint. The
// alignment counts only horizontally; vertically the child is centred. A hint of 60 by 20 centred
// in a box of 100 by 40 lands at 20, 10.
void FadeThroughBox::place(QWidget *w)
{
    const QSize hint = w->sizeHint().boundedTo(size());
    QRect r(QPoint(0, 0), hint.isValid() ? hint : size());
    if (m_alignment & Qt::AlignHCenter)
        r.moveLeft((width() - r.width()) / 2);
    else if (m_alignment & Qt::AlignRight)
        r.moveRight(width() - 1);
    r.moveTop((height() - r.height()) / 2);
    w->setGeometry(r);
}

// Fades the old child out and then the new one in, so the two are not seen mixed. The box owns
// what it is given: the old child is deleted after its 105 ms and must not be used again. A null
// child leaves the box empty, and the current child given again changes nothing.
void FadeThroughBox::setChild(QWidget *child)
{
    if (child == m_child)
        return;
    QPointer<QWidget> old = m_child;
    m_child = child;
    if (old) {
        auto *effect = new QGraphicsOpacityEffect(old);
        old->setGraphicsEffect(effect);
        auto *out = new QVariantAnimation(old);
        out->setStartValue(1.0);
        out->setEndValue(0.0);
        out->setDuration(105);
        // The effect is the connection's context. Setting another effect on the widget deletes
        // this one, and a still running animation then no longer reaches it.
        connect(out, &QVariantAnimation::valueChanged, effect, [effect](const QVariant &v) { effect->setOpacity(v.toDouble()); });
        connect(out, &QVariantAnimation::finished, old, &QObject::deleteLater);
        out->start(QAbstractAnimation::DeleteWhenStopped);
    }
    if (child) {
        child->setParent(this);
        place(child);
        auto *effect = new QGraphicsOpacityEffect(child);
        effect->setOpacity(0);
        child->setGraphicsEffect(effect);
        child->show();
        auto *in = new QVariantAnimation(child);
        in->setStartValue(0.0);
        in->setEndValue(1.0);
        in->setDuration(300);
        // The first 35% of the 300 ms are the 105 ms in which the old child fades, so the new one
        // stays invisible until then. The rest is stretched to the full range: a value of 0.675
        // gives 0.325 / 0.65 = 0.5.
        connect(in, &QVariantAnimation::valueChanged, effect,
                [effect](const QVariant &v) { effect->setOpacity(std::clamp((v.toDouble() - 0.35) / 0.65, 0.0, 1.0)); });
        // The effect goes once the child is opaque, so that it is painted directly again instead
        // of through an offscreen picture.
        connect(in, &QVariantAnimation::finished, child, [child] { child->setGraphicsEffect(nullptr); });
        in->start(QAbstractAnimation::DeleteWhenStopped);
    }
    updateGeometry();
}

QSize FadeThroughBox::sizeHint() const
{
    return m_child ? m_child->sizeHint() : QSize(0, 0);
}

void FadeThroughBox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Goes through the direct children and not just m_child, so that an outgoing child keeps its
    // place as well.
    for (QWidget *w : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        place(w);
}

// ---- ScaleSwitcher

ScaleSwitcher::Frame ScaleSwitcher::frameAt(Kind kind, double t)
{
    // For scaleFade a t of 1 gives 1 throughout: opaque, full size and turned by a whole 360
    // degrees, which is upright again. The picture thus ends looking like the real widget that
    // takes its place. The curves may push t outside 0 to 1, so paintEvent limits opacity and
    // scale.
    if (kind == Kind::scaleFade)
        return { t, 0.6 + 0.4 * t, 0.8 + 0.2 * t };
    return { 0.4 + 0.6 * t, t, 0 };
}

// For a leaving child v falls from 1 to 0, so its curve is passed through backwards.
double ScaleSwitcher::curved(Kind kind, bool entering, double v)
{
    // The icon switcher overshoots on the way in and dips on the way out; the
    // row switcher the other way round.
    const bool overshootCurve = (kind == Kind::scaleFade) == entering;
    return overshootCurve ? curves::overshoot.transform(v) : curves::anticipate.transform(v);
}

ScaleSwitcher::ScaleSwitcher(Kind kind, QWidget *child, Qt::Alignment alignment, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_alignment(alignment)
{
    if (child) {
        m_child = child;
        child->setParent(this);
        child->setGeometry(placeFor(child));
    }
}

// As wide and high as the hint allows within the box, or the whole box without a valid hint.
// Without flags the child sits at the left and is centred vertically; a hint 80 wide aligned right
// in 200 starts at 120.
QRect ScaleSwitcher::placeFor(const QWidget *w) const
{
    const QSize hint = w->sizeHint().isValid() ? w->sizeHint().boundedTo(size()) : size();
    QRect r(QPoint(0, 0), hint);
    if (m_alignment & Qt::AlignHCenter)
        r.moveLeft((width() - r.width()) / 2);
    else if (m_alignment & Qt::AlignRight)
        r.moveLeft(width() - r.width());
    if (m_alignment & Qt::AlignTop)
        r.moveTop(0);
    else if (m_alignment & Qt::AlignBottom)
        r.moveTop(height() - r.height());
    else
        r.moveTop((height() - r.height()) / 2);
    return r;
}

void ScaleSwitcher::setChild(QWidget *child)
{
    if (child == m_child)
        return;
    // Animates a picture of the widget rather than the widget itself. It gets its final geometry
    // before the grab, so that the picture has the right size, and is hidden afterwards, so that
    // only paintEvent's copy is seen. The starting value is stored at once for a repaint that
    // comes before the first step.
    const auto startLayer = [this](QWidget *w, bool entering) {
        Layer layer;
        layer.widget = w;
        layer.entering = entering;
        layer.value = entering ? 0.0 : 1.0;
        w->setGeometry(placeFor(w));
        layer.shot = w->grab();
        w->hide();
        auto *animation = new QVariantAnimation(this);
        animation->setDuration(durationMs);
        animation->setStartValue(entering ? 0.0 : 1.0);
        animation->setEndValue(entering ? 1.0 : 0.0);
        layer.animation = animation;
        connect(animation, &QVariantAnimation::valueChanged, this, [this, animation](const QVariant &v) {
            // The layer is looked up by its animation, since positions in the list shift as other
            // layers come and go.
            for (Layer &l : m_layers) {
                if (l.animation == animation)
                    l.value = v.toDouble();
            }
            update();
        });
        connect(animation, &QVariantAnimation::finished, this, [this, animation] { finishLayer(animation); });
        m_layers.append(layer);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    };
    QWidget *old = m_child;
    // Set before the layers start, because finishLayer compares against it to tell the current
    // child from a replaced one.
    m_child = child;
    if (old) {
        // An outgoing child that was still coming in leaves from where it is.
        m_layers.removeIf([old](const Layer &l) { return l.widget == old; });
        startLayer(old, false);
    }
    if (child) {
        child->setParent(this);
        startLayer(child, true);
    }
    updateGeometry();
    update();
}

void ScaleSwitcher::finishLayer(QVariantAnimation *animation)
{
    for (qsizetype i = 0; i < m_layers.size(); ++i) {
        if (m_layers[i].animation != animation)
            continue;
        const Layer layer = m_layers.takeAt(i);
        if (!layer.widget)
            break;
        // The comparison with m_child matters when children change quickly. After A, B and A
        // again, the outgoing layer of A ends while A is the current child, and deleting it here
        // would destroy the child in use. Only an entering layer of the current child brings the
        // real widget back.
        if (layer.entering && layer.widget == m_child) {
            layer.widget->setGeometry(placeFor(layer.widget));
            layer.widget->show();
        } else if (!layer.entering && layer.widget != m_child) {
            layer.widget->deleteLater();
        }
        break;
    }
    update();
}

QSize ScaleSwitcher::sizeHint() const
{
    return m_child ? m_child->sizeHint() : QSize(0, 0);
}

void ScaleSwitcher::paintEvent(QPaintEvent *)
{
    // At rest there is nothing to paint, as the child is shown as a real widget.
    if (m_layers.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setClipRect(rect());
    // Outgoing layers first, so the newest child lies on top.
    for (const bool entering : { false, true }) {
        for (const Layer &layer : std::as_const(m_layers)) {
            if (layer.entering != entering || layer.shot.isNull())
                continue;
            const Frame f = frameAt(m_kind, curved(m_kind, entering, layer.value));
            // The place is worked out on each paint, so a picture follows a resize during its
            // animation. Without a widget the picture is drawn at the origin in its logical size,
            // as its pixels may be denser than the screen's units.
            const QRectF r = layer.widget ? QRectF(placeFor(layer.widget)) : QRectF(QPointF(0, 0), layer.shot.deviceIndependentSize());
            p.save();
            p.setOpacity(std::clamp(f.opacity, 0.0, 1.0));
            // Moves the origin to the centre, turns and scales there, then steps back by half the
            // size, so that the picture grows and spins about its middle instead of its corner.
            p.translate(r.center());
            p.rotate(f.turns * 360.0);
            // A curve that dips below 0 would otherwise give a negative scale and mirror the
            // picture.
            p.scale(std::max(f.scale, 0.0), std::max(f.scale, 0.0));
            p.translate(-r.width() / 2, -r.height() / 2);
            p.drawPixmap(QPointF(0, 0), layer.shot);
            p.restore();
        }
    }
}

void ScaleSwitcher::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // During an animation the child is hidden, and finishLayer places it for the size of that
    // moment.
    if (m_child && !isAnimating())
        m_child->setGeometry(placeFor(m_child));
}

// ---- AppScrollbar

AppScrollbar::AppScrollbar(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent)
{
    // Only the thumb is painted, so Qt must not take the bar for opaque; the background would then
    // not be redrawn around the thumb.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setCursor(Qt::ArrowCursor);
}

// The area takes ownership of the new bar and deletes the one it replaces, so pointers to the
// former bar end here. The returned pointer is only for access.
AppScrollbar *AppScrollbar::attach(QAbstractScrollArea *area, Qt::Orientation orientation)
{
    auto *bar = new AppScrollbar(orientation);
    if (orientation == Qt::Vertical) {
        area->setVerticalScrollBar(bar);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    } else {
        area->setHorizontalScrollBar(bar);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    return bar;
}

// The thumb's share of the bar is the page's share of the whole content. For a length of 200, a
// range of 0 to 800 and a page of 200 it is 200 / 1000, so 40 long with 160 of travel, and a value
// of 400 puts it at 80. The result is empty when there is nothing to scroll.
QRect AppScrollbar::thumbRect(Qt::Orientation orientation, int length, int minimum, int maximum, int pageStep, int value)
{
    const int range = maximum - minimum;
    if (length <= 0 || range <= 0)
        return {};
    const double visible = double(pageStep) / double(range + pageStep);
    // At least 24 long, to stay easy to grab in long content. In a bar shorter than that the lower
    // bound shrinks along, since std::clamp needs its bounds in order.
    const int thumbLength = std::clamp(int(std::lround(length * visible)), std::min(24, length), length);
    const int travel = length - thumbLength;
    const int offset = int(std::lround(travel * double(value - minimum) / double(range)));
    return orientation == Qt::Vertical ? QRect(0, offset, thickness, thumbLength) : QRect(offset, 0, thumbLength, thickness);
}

QRect AppScrollbar::thumb() const
{
    const int length = orientation() == Qt::Vertical ? height() : width();
    QRect r = thumbRect(orientation(), length, minimum(), maximum(), pageStep(), value());
    // Moves the thumb to the right or lower edge, should the bar be thicker than the thumb.
    if (orientation() == Qt::Vertical)
        r.moveLeft(width() - thickness);
    else
        r.moveTop(height() - thickness);
    return r;
}

QSize AppScrollbar::sizeHint() const
{
    return orientation() == Qt::Vertical ? QSize(thickness, 0) : QSize(0, thickness);
}

void AppScrollbar::paintEvent(QPaintEvent *)
{
    const QRect r = thumb();
    if (r.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const KitPalette &pal = KitTheme::instance().palette();
    QColor color = pal.onSurfaceVariant;
    color.setAlphaF(m_dragOffset ? 0.6 : 0.4);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(r, radius / 2.0, radius / 2.0);
}

void AppScrollbar::mousePressEvent(QMouseEvent *event)
{
    const QRect r = thumb();
    const QPoint pos = event->position().toPoint();
    const bool vertical = orientation() == Qt::Vertical;
    // Only the position along the bar decides, so a press beside a thin thumb grabs it too.
    const int along = vertical ? pos.y() : pos.x();
    const int start = vertical ? r.top() : r.left();
    const int end = vertical ? r.bottom() : r.right();
    if (r.isEmpty())
        return;
    // Remembering where on the thumb it was grabbed keeps it from jumping to the pointer at the
    // first move.
    if (along >= start && along <= end)
        m_dragOffset = along - start;
    else // a press on the track moves one page towards it
        triggerAction(along < start ? SliderPageStepSub : SliderPageStepAdd);
    update();
    event->accept();
}

void AppScrollbar::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragOffset)
        return;
    const QRect r = thumb();
    const int length = orientation() == Qt::Vertical ? height() : width();
    const int thumbLength = orientation() == Qt::Vertical ? r.height() : r.width();
    const int travel = length - thumbLength;
    // A thumb as long as the bar can't move, and the division below needs some travel.
    if (travel <= 0)
        return;
    // Reverses thumbRect. With the thumb of 40 at 80 in a bar of 200, a press at 90 stores 10;
    // moving to 130 gives 120 of 160, a fraction of 0.75 and thus the value 600. Beyond the ends
    // the fraction is limited to 0 and 1.
    const int along = (orientation() == Qt::Vertical ? event->position().y() : event->position().x()) - *m_dragOffset;
    const double fraction = std::clamp(double(along) / double(travel), 0.0, 1.0);
    setValue(minimum() + int(std::lround(fraction * (maximum() - minimum()))));
    event->accept();
}

void AppScrollbar::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragOffset.reset();
    update();
    event->accept();
}

// ---- EmojiText

QList<EmojiSpan> emojiSpans(const QString &text)
{
    // Emoji code points of the common blocks; with an optional variation
    // selector or skin tone, joined by zero-width joiners.
    static const QString single = u"(?:[\\x{1F000}-\\x{1FAFF}\\x{2600}-\\x{27BF}\\x{2300}-\\x{23FF}\\x{2B00}-\\x{2BFF}"
                                  u"\\x{3030}\\x{303D}\\x{3297}\\x{3299}\\x{00A9}\\x{00AE}\\x{203C}\\x{2049}\\x{2122}\\x{2139}"
                                  u"\\x{2194}-\\x{21AA}](?:\\x{FE0F}|[\\x{1F3FB}-\\x{1F3FF}])?)"_s;
    // The order of the alternatives matters. Flags made of tag characters and pairs of regional
    // indicators come before the general case, which would also match their first character alone
    // and split them. A digit counts only with the enclosing keycap U+20E3 after it, so ordinary
    // numbers stay text.
    static const QRegularExpression pattern(u"[#*0-9]\\x{FE0F}?\\x{20E3}"_s
                                            u"|\\x{1F3F4}[\\x{E0061}-\\x{E007A}]+\\x{E007F}"_s
                                            u"|[\\x{1F1E6}-\\x{1F1FF}]{2}"_s
                                            u"|"_s + single + u"(?:\\x{200D}"_s + single + u")*"_s);
    // The spans cover the text in order without gaps: the plain part before each match, the match,
    // and at last the remainder. Emoji that touch give no empty span between them, and an empty
    // text gives an empty list.
    QList<EmojiSpan> spans;
    qsizetype last = 0;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart() > last)
            spans.append({text.mid(last, m.capturedStart() - last), false});
        spans.append({m.captured(), true});
        last = m.capturedEnd();
    }
    if (last < text.size())
        spans.append({text.mid(last), false});
    return spans;
}

EmojiText::EmojiText(const QString &text, TextStyle style, int maxLines, QWidget *parent)
    : QWidget(parent)
    , m_label(new QLabel)
    , m_text(text)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_label);
    widgets::useTextStyle(m_label, style);
    m_label->setTextFormat(Qt::RichText);
    // Only a limit of exactly 1 turns wrapping off; 0 or less wraps without any height limit.
    m_label->setWordWrap(maxLines != 1);
    m_label->setText(html());
    if (maxLines > 0) {
        // The limit is a height and not a count, so it must be worked out again when the text
        // scale changes: two lines of 20 at a scale of 1.5 allow 60.
        const auto limit = [this, style, maxLines] {
            m_label->setMaximumHeight(
                int(std::ceil(maxLines * textStyleSpec(style).lineHeightPx * KitTheme::instance().textScale())));
        };
        limit();
        connect(&KitTheme::instance(), &KitTheme::textScaleChanged, this, limit);
    }
}

// Each part is escaped, because the label reads rich text and would take markup in the text for
// its own. Only emoji spans name a font, so plain text keeps the label's.
QString EmojiText::html() const
{
    QString out;
    for (const EmojiSpan &span : emojiSpans(m_text)) {
        if (span.emoji)
            out += u"<span style=\"font-family: 'Twemoji', 'Noto Color Emoji';\">"_s + span.text.toHtmlEscaped() + u"</span>"_s;
        else
            out += span.text.toHtmlEscaped();
    }
    return out;
}

void applyCompactFilledButton(KitButton *button)
{
    button->setCompact(true);
}

void applyCompactIconButton(KitButton *button)
{
    button->setCompact(true);
    // The scaled size is rounded to a whole number for the glyph.
    button->setGlyphSize(int(std::lround(scaleSize(20))));
}

} // namespace tv::widgets
