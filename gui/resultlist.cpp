#include "gui/resultlist.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <memory>
#include <optional>

namespace {

// The font the lists draw with: kerning and ligatures off (see NameDelegate).
QFont unshaped(QFont font)
{
    font.setKerning(false);
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
    return font;
}

// The advances of the Latin-1 characters in one font.
struct Advances
{
    QFont font;
    // In 1/64 pixel, each rounded up, so that a sum never falls short of the line.
    std::array<quint32, 256> advance;
    int overhang; // how far a glyph may reach past its advance, in pixels
};

std::shared_ptr<const Advances> advancesOf(const QFont &font)
{
    auto a = std::make_shared<Advances>();
    a->font = font;
    const QFontMetricsF fm(font);
    // The larger of a character's advance alone and inside a line: the shaper draws some
    // control characters and the soft hyphen differently in the two places.
    const qreal pair = fm.horizontalAdvance(QStringLiteral("xx"));
    qreal overhang = 0;
    for (int c = 0; c < 256; ++c) {
        const QChar ch(c);
        const qreal inLine =
            fm.horizontalAdvance(QLatin1Char('x') + QString(ch) + QLatin1Char('x')) - pair;
        a->advance[c] =
            quint32(std::ceil(std::max({qreal(0), inLine, fm.horizontalAdvance(ch)}) * 64));
        overhang = qMax(overhang, -fm.rightBearing(ch));
    }
    // A tab moves on to the next tab stop, which the default text option puts 80 px apart.
    a->advance['\t'] = qMax(a->advance['\t'], quint32(80 * 64));
    a->advance['\n'] = 0;
    a->overhang = int(std::ceil(overhang));
    return a;
}

struct TextSize
{
    quint64 width; // of the widest line, in 1/64 pixel
    qsizetype lines;
};

// The size of a text as the advances give it; nullopt past Latin-1, which no name is.
std::optional<TextSize> measure(const QString &text, const Advances &a)
{
    // One line of Latin-1, which every name is, in one pass that the compiler keeps short.
    const auto *p = text.utf16(), *const end = p + text.size();
    quint64 widest = 0, other = 0;
    ushort seen = 0;
    for (; end - p >= 4; p += 4) {
        seen |= p[0] | p[1] | p[2] | p[3];
        widest += a.advance[p[0] & 0xff] + a.advance[p[1] & 0xff];
        other += a.advance[p[2] & 0xff] + a.advance[p[3] & 0xff];
    }
    for (; p < end; ++p) {
        seen |= *p;
        widest += a.advance[*p & 0xff];
    }
    widest += other;
    if (seen >= 256)
        return std::nullopt;
    qsizetype lines = 1;
    if (text.contains(QLatin1Char('\n'))) {
        widest = 0;
        for (const QStringView line : QStringView(text).tokenize(QLatin1Char('\n'))) {
            quint64 width = 0;
            for (const QChar c : line)
                width += a.advance[c.unicode()];
            widest = qMax(widest, width);
        }
        lines += text.count(QLatin1Char('\n'));
    }
    return TextSize{widest, lines};
}

// What a batch of names needs from the layout: room for the widest on one line, or a size
// of each row's own.
struct BatchSize
{
    qsizetype rows = 0;
    quint64 widest = 0; // in 1/64 pixel
    bool ownSizes = false;
};

BatchSize measureBatch(const QStringList &names, const Advances &a)
{
    BatchSize batch;
    batch.rows = names.size();
    for (const QString &name : names) {
        const std::optional<TextSize> size = measure(name, a);
        if (!size || size->lines > 1)
            batch.ownSizes = true;
        else
            batch.widest = qMax(batch.widest, size->width);
    }
    return batch;
}

// A list view asks for every item's size to lay itself out, and the default delegate
// answers by shaping the item's whole text: seconds for 100,000 names, minutes for crafted
// names of 60 KB. This one adds up per-character advances instead and leaves painting, which
// only shapes the rows on screen, to the default delegate; of a long name it draws only the
// part in view. Kerning and ligatures are off in these lists, so that the sum is the width
// the text is drawn with (some fonts kern pairs apart, by up to a pixel a pair), the scroll
// range ends where the widest name does, and a name drawn in parts looks as drawn whole.
// They have no business in identifiers anyway.
//
// Rows of one line, which names are, all get the size of the widest (a list gives every row
// its full width anyway), so that the view asks once, not once per row; names are measured
// as they come. A row of several lines, or of text that the advances do not describe, makes
// the view ask for each row's own size until the list is emptied.
class NameDelegate : public QStyledItemDelegate
{
public:
    explicit NameDelegate(QListWidget *list);

    // Names measured once for all lists that show them in the same font.
    struct Measured
    {
        std::shared_ptr<const Advances> with;
        BatchSize size;
    };
    void addNames(const QStringList &names, std::optional<Measured> &measured);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    struct Metrics
    {
        QFont viewFont;
        const QStyle *style;
        std::shared_ptr<const Advances> advances;
        int margins;    // what the style adds to the text's width, and the widest overhang
        int textMargin; // the style's space on either side of the text
        int oneLine;    // the style's height of a one-line item
        int lineStep;   // and what each further line adds
    };

    std::shared_ptr<const Advances> advancesFor(const QFont &font) const;
    const Metrics &metricsFor(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    static QSize itemSize(const TextSize &text, const Metrics &m);

    BatchSize measureRows(int first, int last) const;
    void rowsAdded(int first, int last);
    void rowsChanged(int first, int last);
    void rowsGone();
    void take(const BatchSize &batch, int first, const std::shared_ptr<const Advances> &with);
    QSize widestRow(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    // Draws the part of each line of a long text that lies in visible; false when the text
    // is not one that the advances describe.
    bool paintVisiblePart(QPainter *painter, const QStyleOptionViewItem &opt, const Metrics &m,
                          const QRect &visible) const;

    QListWidget *m_list;
    mutable std::shared_ptr<const Advances> m_advances;
    mutable std::optional<Metrics> m_metrics;
    bool m_adding = false; // addNames measures what it adds
    // The widest of rows 0 .. m_rowsMeasured - 1, as measured with m_measuredWith.
    mutable quint64 m_widest = 0;
    mutable int m_rowsMeasured = 0;
    mutable std::shared_ptr<const Advances> m_measuredWith;
};

NameDelegate::NameDelegate(QListWidget *list) : QStyledItemDelegate(list), m_list(list)
{
    list->setUniformItemSizes(true);
    const QAbstractItemModel *model = list->model();
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { rowsAdded(first, last); });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                rowsChanged(topLeft.row(), bottomRight.row());
            });
    const auto gone = [this] { rowsGone(); };
    connect(model, &QAbstractItemModel::rowsRemoved, this, gone);
    connect(model, &QAbstractItemModel::rowsMoved, this, gone);
    connect(model, &QAbstractItemModel::modelReset, this, gone);
    connect(model, &QAbstractItemModel::layoutChanged, this, gone);
}

std::shared_ptr<const Advances> NameDelegate::advancesFor(const QFont &font) const
{
    if (!m_advances || m_advances->font != font)
        m_advances = advancesOf(font);
    return m_advances;
}

void NameDelegate::addNames(const QStringList &names, std::optional<Measured> &measured)
{
    const int first = m_list->count();
    const std::shared_ptr<const Advances> with = advancesFor(unshaped(m_list->font()));
    if (!measured || measured->with->font != with->font)
        measured = Measured{with, measureBatch(names, *with)};
    m_adding = true;
    m_list->addItems(names);
    m_adding = false;
    take(measured->size, first, with);
}

BatchSize NameDelegate::measureRows(int first, int last) const
{
    QStringList names;
    for (int row = first; row <= last; ++row)
        names << m_list->item(row)->text();
    return measureBatch(names, *advancesFor(unshaped(m_list->font())));
}

void NameDelegate::rowsAdded(int first, int last)
{
    if (!m_adding)
        take(measureRows(first, last), first, advancesFor(unshaped(m_list->font())));
}

void NameDelegate::rowsChanged(int first, int last)
{
    if (measureRows(first, last).ownSizes)
        m_list->setUniformItemSizes(false);
    m_rowsMeasured = 0; // a row may have become narrower
}

// Touches nothing of the view: the model also says so while the list is being destroyed.
void NameDelegate::rowsGone()
{
    m_rowsMeasured = 0;
}

void NameDelegate::take(const BatchSize &batch, int first,
                        const std::shared_ptr<const Advances> &with)
{
    // Rows that an empty list receives decide alone whether rows need sizes of their own.
    const bool alone = first == 0 && m_list->count() == batch.rows;
    if (alone || batch.ownSizes)
        m_list->setUniformItemSizes(!batch.ownSizes);
    if (alone) {
        m_measuredWith = with;
        m_rowsMeasured = 0;
        m_widest = 0;
    }
    // With no row measured m_widest is stale; only a batch that is the whole list starts it anew.
    if (first == m_rowsMeasured && (first > 0 || alone) && with == m_measuredWith) {
        m_widest = qMax(m_widest, batch.widest);
        m_rowsMeasured = m_list->count();
    } else {
        m_rowsMeasured = 0; // measured again at the next layout
    }
}

void NameDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->font = unshaped(option->font);
}

const NameDelegate::Metrics &NameDelegate::metricsFor(const QStyleOptionViewItem &option,
                                                      const QModelIndex &index) const
{
    const QWidget *widget = option.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    if (m_metrics && m_metrics->viewFont == option.font && m_metrics->style == style)
        return *m_metrics;
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QFontMetricsF fm(opt.font);
    Metrics m{option.font, style, advancesFor(opt.font), 0, 0, 0, 0};

    // Let the style measure two stand-ins for what it adds around the text.
    opt.text = QStringLiteral("x");
    const QSize one = style->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), widget);
    opt.text = QStringLiteral("x\nx");
    const QSize two = style->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), widget);
    const int textWidth = one.width() - int(std::ceil(fm.horizontalAdvance(QLatin1Char('x'))));
    m.margins = textWidth + m.advances->overhang;
    m.textMargin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    m.oneLine = one.height();
    m.lineStep = qMax(two.height() - one.height(), int(std::ceil(fm.height())));
    m_metrics = m;
    return *m_metrics;
}

QSize NameDelegate::itemSize(const TextSize &text, const Metrics &m)
{
    // Capped to stay within int, which a crafted name of millions of characters would leave.
    const qint64 width = qint64((text.width + 63) / 64) + m.margins;
    const qint64 height = m.oneLine + qint64(text.lines - 1) * m.lineStep;
    return QSize(int(qMin<qint64>(width, INT_MAX / 2)), int(qMin<qint64>(height, INT_MAX / 2)));
}

QSize NameDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (m_list->uniformItemSizes())
        return widestRow(option, index);
    const Metrics &m = metricsFor(option, index);
    const std::optional<TextSize> text =
        measure(index.data(Qt::DisplayRole).toString(), *m.advances);
    return text ? itemSize(*text, m) : QStyledItemDelegate::sizeHint(option, index);
}

QSize NameDelegate::widestRow(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const Metrics &m = metricsFor(option, index);
    if (m_measuredWith != m.advances) {
        m_measuredWith = m.advances;
        m_rowsMeasured = 0;
    }
    if (m_rowsMeasured == 0)
        m_widest = 0;
    const int rows = m_list->count();
    for (; m_rowsMeasured < rows; ++m_rowsMeasured) {
        const QModelIndex row = index.siblingAtRow(m_rowsMeasured);
        if (const std::optional<TextSize> size = measure(row.data().toString(), *m.advances))
            m_widest = qMax(m_widest, size->width);
        else // not in a list of uniform rows; measured the slow way all the same
            m_widest = qMax(
                m_widest,
                quint64(qMax(0, QStyledItemDelegate::sizeHint(option, row).width() - m.margins)) *
                    64);
    }
    return itemSize({m_widest, 1}, m);
}

void NameDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                         const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget *widget = option.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    // Names up to a few KiB, which real templates reach, are drawn whole, as by default.
    constexpr qsizetype kLongText = 4096;
    const auto *view = qobject_cast<const QAbstractItemView *>(widget);
    if (opt.text.size() <= kLongText || !view ||
        !paintVisiblePart(painter, opt, metricsFor(option, index), view->viewport()->rect()))
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}

bool NameDelegate::paintVisiblePart(QPainter *painter, const QStyleOptionViewItem &opt,
                                    const Metrics &m, const QRect &visible) const
{
    const QStringView text(opt.text); // line feeds are line separators here
    for (const QChar c : text)
        if (c.unicode() >= 256 && c != QChar::LineSeparator)
            return false;
    if (opt.direction != Qt::LeftToRight || !(opt.displayAlignment & Qt::AlignLeft) ||
        !(opt.displayAlignment & Qt::AlignVCenter) ||
        (opt.features & QStyleOptionViewItem::WrapText))
        return false;
    const QWidget *widget = opt.widget;
    const QStyle *style = widget->style();

    // The row's background, selection and focus frame, then the visible runs of text over it.
    QStyleOptionViewItem row = opt;
    row.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &row, painter, widget);
    QStyleOptionViewItem run = opt;
    const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled)  ? QPalette::Disabled
                                       : !(opt.state & QStyle::State_Active) ? QPalette::Inactive
                                                                             : QPalette::Normal;
    if (opt.state & QStyle::State_Selected)
        run.palette.setBrush(group, QPalette::Text,
                             opt.palette.brush(group, QPalette::HighlightedText));
    run.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
    run.backgroundBrush = Qt::NoBrush;
    run.features &= ~QStyleOptionViewItem::Alternate;
    run.textElideMode = Qt::ElideNone;

    // Positions in 1/64 px from the start of the line; glyphs may reach a little beyond their
    // cell, so runs start and end a margin outside the visible part.
    constexpr qint64 kSlack = 16 * 64;
    const qint64 origin = qint64(opt.rect.left() + m.textMargin) * 64;
    const qint64 from = qint64(visible.left()) * 64 - kSlack - origin;
    const qint64 to = qint64(visible.right() + 1) * 64 + kSlack - origin;
    const qsizetype lineCount = text.count(QChar::LineSeparator) + 1;
    qint64 top = opt.rect.top() + (opt.rect.height() - qint64(lineCount) * m.lineStep) / 2;
    const auto drawRun = [&](QStringView part, qint64 x, qint64 end) {
        if (part.isEmpty() || x >= to || end <= from)
            return;
        const qint64 at = origin + x;
        const qint64 px = at >= 0 ? at / 64 : -((63 - at) / 64); // rounded down
        painter->save();
        painter->translate(qreal(at - px * 64) / 64, 0);
        run.text = part.toString();
        run.rect = QRect(int(px) - m.textMargin, int(top), int((end - x + 63) / 64) + m.margins,
                         m.lineStep);
        style->drawControl(QStyle::CE_ItemViewItem, &run, painter, widget);
        painter->restore();
    };
    qsizetype i = 0;
    while (i <= text.size()) {
        const qsizetype lineEnd = [&] {
            const qsizetype sep = text.indexOf(QChar::LineSeparator, i);
            return sep < 0 ? text.size() : sep;
        }();
        if (top + m.lineStep > visible.top() && top <= visible.bottom()) {
            // Runs between tabs, each drawn where it would stand in the whole line.
            qint64 x = 0, runX = 0;
            qsizetype k = i, runStart = i;
            for (; k < lineEnd && x < to; ++k) {
                const char16_t u = text[k].unicode();
                if (u == '\t') {
                    drawRun(text.sliced(runStart, k - runStart), runX, x);
                    x = (x / (80 * 64) + 1) * (80 * 64);
                    runStart = k + 1;
                    runX = x;
                } else {
                    x += m.advances->advance[u];
                    if (x <= from) { // still left of the visible part
                        runStart = k + 1;
                        runX = x;
                    }
                }
            }
            drawRun(text.sliced(runStart, k - runStart), runX, x);
        }
        top += m.lineStep;
        i = lineEnd + 1;
    }
    return true;
}

} // namespace

void setUpResultList(QListWidget *list)
{
    list->setItemDelegate(new NameDelegate(list));
}

void addResultNames(std::initializer_list<QListWidget *> lists, const QStringList &names)
{
    std::optional<NameDelegate::Measured> measured;
    for (QListWidget *list : lists) {
        if (auto *delegate = dynamic_cast<NameDelegate *>(list->itemDelegate()))
            delegate->addNames(names, measured);
        else
            list->addItems(names);
    }
}
