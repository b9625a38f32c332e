// The dialog's result lists: every name readable in full, painting right after long scrolls.
#include "app/tolvane.h"

#include <QListWidget>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QtTest>

namespace {

// Records each item the list paints, with the style's own measure of it as painted: the
// style elides a text exactly when that measure does not fit the item's rectangle.
class RecordingStyle : public QProxyStyle
{
public:
    struct Painted
    {
        QString text;
        QRect rect;
        QSize needed;
    };
    QList<Painted> painted;

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        if (element == CE_ItemViewItem) {
            const auto *item = qstyleoption_cast<const QStyleOptionViewItem *>(option);
            const_cast<RecordingStyle *>(this)->painted.append(
                {item->text, item->rect,
                 baseStyle()->sizeFromContents(CT_ItemViewItem, item, QSize(), widget)});
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

// One of the dialog's lists, shown, with the style above.
struct ShownList
{
    Tolvane dialog;
    QListWidget *list = dialog.findChild<QListWidget *>("listWidget_3");
    RecordingStyle *style = new RecordingStyle;

    explicit ShownList(const QStringList &names)
    {
        style->setParent(list);
        list->setStyle(style);
        list->addItems(names);
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog))
            qFatal("the dialog is not shown");
        QCoreApplication::processEvents(); // the delayed item layout
    }

    // Paints the viewport now and returns what it shows.
    QImage paint()
    {
        style->painted.clear();
        return list->viewport()->grab().toImage();
    }

    // The row painted for a name; the delegate shows line feeds as line separators.
    const RecordingStyle::Painted *paintedRow(QString name) const
    {
        name.replace('\n', QChar::LineSeparator);
        for (const auto &p : style->painted)
            if (p.text == name)
                return &p;
        return nullptr;
    }
};

QString mangled(int length)
{
    QString name = QStringLiteral("_ZN7tolvane6detail");
    for (int i = 0; name.size() < length; ++i)
        name += QStringLiteral("AVWiYl_%1@").arg(i);
    name.truncate(length);
    return name;
}

} // namespace

class TestResultList : public QObject
{
    Q_OBJECT

private slots:
    void namesReadableInFull_data();
    void namesReadableInFull();
    void scrollToEndAndBack();
};

void TestResultList::namesReadableInFull_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("widest");
    QTest::newRow("long name between short ones")
        << QStringList{"a", "b", mangled(6000), "c", "d"} << 2;
    QTest::newRow("characters a font kerns apart")
        << QStringList{"x",
                       QString(3000, QChar(0xAB)) + QString(3000, QChar(0xC6)) + QString(3000, 'A'),
                       "y"}
        << 1;
    QTest::newRow("every Latin-1 character") << QStringList{[] {
                                                                QString all;
                                                                for (int c = 1; c < 256; ++c)
                                                                    all += QString(20, QChar(c));
                                                                return all;
                                                            }(),
                                                            "z"}
                                             << 0;
    QTest::newRow("line feeds") << QStringList{"e", "one\ntwo\nthree\n" + mangled(300), "f"} << 1;
}

void TestResultList::namesReadableInFull()
{
    QFETCH(QStringList, names);
    QFETCH(int, widest);
    ShownList shown(names);
    QListWidget *list = shown.list;
    QScrollBar *bar = list->horizontalScrollBar();

    // Every row as painted, first scrolled to its start, then as far right as it goes.
    for (const int x : {0, bar->maximum()}) {
        bar->setValue(x);
        for (const QString &name : names) {
            list->scrollToItem(list->item(int(names.indexOf(name))));
            bar->setValue(x);
            shown.paint();
            const auto *row = shown.paintedRow(name);
            QVERIFY2(row, qPrintable(name.left(20)));
            QVERIFY2(row->needed.width() <= row->rect.width(), qPrintable(name.left(20)));
            QVERIFY2(row->needed.height() <= row->rect.height(), qPrintable(name.left(20)));
        }
    }
    // Scrolled to the end, the widest name ends inside the viewport.
    list->scrollToItem(list->item(widest));
    bar->setValue(bar->maximum());
    shown.paint();
    const auto *row = shown.paintedRow(names.at(widest));
    QVERIFY(row);
    QVERIFY2(row->rect.left() + row->needed.width() <= list->viewport()->width(),
             qPrintable(QString("ends at %1 of %2")
                            .arg(row->rect.left() + row->needed.width())
                            .arg(list->viewport()->width())));
    QCOMPARE(row->rect.left(), -bar->maximum());
}

void TestResultList::scrollToEndAndBack()
{
    QStringList names;
    for (int i = 0; i < 65535; ++i)
        names << QStringLiteral("name_%1").arg(i);
    names[100] = mangled(2000);
    ShownList shown(names);
    QListWidget *list = shown.list;
    const QImage top = shown.paint();
    QVERIFY(shown.paintedRow("name_0"));

    list->scrollToBottom();
    shown.paint();
    const auto *last = shown.paintedRow("name_65534");
    QVERIFY(last);
    QVERIFY(list->viewport()->rect().contains(last->rect.topLeft()));
    QVERIFY(!shown.paintedRow("name_0"));
    QCOMPARE(list->visualItemRect(list->item(65534)), last->rect);

    list->scrollToTop();
    QCOMPARE(shown.paint(), top);
    QVERIFY(shown.paintedRow("name_0"));
}

QTEST_MAIN(TestResultList)
#include "tst_resultlist.moc"
