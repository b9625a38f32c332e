#include "gui/resultlist.h"

#include "gui/longnamepainter.h"
#include "gui/textmetrics.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QListWidget>
#include <QStyledItemDelegate>

#include <climits>
#include <cmath>
#include <memory>
#include <optional>

namespace {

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
    void setDrawnTexts(const QStringList &texts);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    // The layout of rows for the view's font in its style.
    struct Metrics
    {
        QFont viewFont;
        const QStyle *style;
        RowLayout layout;
    };

    std::shared_ptr<const Advances> advancesFor(const QFont &font) const;
    const Metrics &metricsFor(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    static QSize itemSize(const TextSize &text, const RowLayout &m);
    QString drawnText(const QModelIndex &index) const;

    BatchSize measureRows(int first, int last) const;
    void rowsAdded(int first, int last);
    void rowsChanged(int first, int last);
    void rowsGone();
    void take(const BatchSize &batch, int first, const std::shared_ptr<const Advances> &with);
    QSize widestRow(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    QListWidget *m_list;
    mutable std::shared_ptr<const Advances> m_advances;
    mutable std::optional<Metrics> m_metrics;
    bool m_adding = false; // addNames measures what it adds
    QStringList m_drawn;   // what rows show in place of their items' texts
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
    if (first < m_drawn.size()) {
        m_drawn.clear();
        m_rowsMeasured = 0;
    }
    if (!m_adding)
        take(measureRows(first, last), first, advancesFor(unshaped(m_list->font())));
}

void NameDelegate::rowsChanged(int first, int last)
{
    m_drawn.clear();
    if (measureRows(first, last).ownSizes)
        m_list->setUniformItemSizes(false);
    m_rowsMeasured = 0; // a row may have become narrower
}

// Touches nothing of the view: the model also says so while the list is being destroyed.
void NameDelegate::rowsGone()
{
    m_drawn.clear();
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
    if (index.row() < m_drawn.size() && !m_drawn.at(index.row()).isNull()) {
        // As the default delegate shows line feeds.
        option->text = m_drawn.at(index.row());
        option->text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    }
}

QString NameDelegate::drawnText(const QModelIndex &index) const
{
    const int row = index.row();
    return row < m_drawn.size() && !m_drawn.at(row).isNull() ? m_drawn.at(row)
                                                             : index.data().toString();
}

void NameDelegate::setDrawnTexts(const QStringList &texts)
{
    m_drawn = texts;
    QStringList drawn;
    drawn.reserve(m_list->count());
    const QAbstractItemModel *model = m_list->model();
    for (int row = 0; row < m_list->count(); ++row)
        drawn << drawnText(model->index(row, 0));
    // Measured now, as Compare's names are, so that the layout asks for one row's size.
    const std::shared_ptr<const Advances> with = advancesFor(unshaped(m_list->font()));
    const BatchSize batch = measureBatch(drawn, *with);
    m_list->setUniformItemSizes(!batch.ownSizes);
    m_measuredWith = with;
    m_widest = batch.widest;
    m_rowsMeasured = m_list->count();
    m_list->doItemsLayout();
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
    RowLayout m{advancesFor(opt.font), 0, 0, 0, 0};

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
    m_metrics = Metrics{option.font, style, m};
    return *m_metrics;
}

QSize NameDelegate::itemSize(const TextSize &text, const RowLayout &m)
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
    const RowLayout &m = metricsFor(option, index).layout;
    const std::optional<TextSize> text = measure(drawnText(index), *m.advances);
    return text ? itemSize(*text, m) : QStyledItemDelegate::sizeHint(option, index);
}

QSize NameDelegate::widestRow(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const RowLayout &m = metricsFor(option, index).layout;
    if (m_measuredWith != m.advances) {
        m_measuredWith = m.advances;
        m_rowsMeasured = 0;
    }
    if (m_rowsMeasured == 0)
        m_widest = 0;
    const int rows = m_list->count();
    for (; m_rowsMeasured < rows; ++m_rowsMeasured) {
        const QModelIndex row = index.siblingAtRow(m_rowsMeasured);
        if (const std::optional<TextSize> size = measure(drawnText(row), *m.advances))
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
        !paintVisiblePart(painter, opt, metricsFor(option, index).layout, view->viewport()->rect()))
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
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

void setDrawnTexts(QListWidget *list, const QStringList &texts)
{
    if (auto *delegate = dynamic_cast<NameDelegate *>(list->itemDelegate()))
        delegate->setDrawnTexts(texts);
}
