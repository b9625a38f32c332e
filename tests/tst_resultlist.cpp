// The dialog's result lists: every name readable in full, painting right after long scrolls.
#include "gui/resultlist.h"
#include "gui/tolvane.h"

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
    QListWidget *list;
    RecordingStyle *style = new RecordingStyle;

    explicit ShownList(const QStringList &names, const char *name = "listWidget_3")
        : list(dialog.findChild<QListWidget *>(name))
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
    void layoutFollowsTheNames();
};

void TestResultList::namesReadableInFull_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("samePixels");
    QTest::addColumn<QByteArray>("widget");
    for (const char *widget : {"listWidget", "listWidget_2", "listWidget_3"})
        QTest::addRow("long name between short ones, %s", widget)
            << QStringList{"a", "b", mangled(6000), "c", "d"} << true << QByteArray(widget);
    QTest::newRow("a template name of a few KiB")
        << QStringList{"a", mangled(4000), "b"} << true << QByteArray("listWidget_3");
    QTest::newRow("characters a font kerns apart")
        << QStringList{"x",
                       QString(3000, QChar(0xAB)) + QString(3000, QChar(0xC6)) + QString(3000, 'A'),
                       "y"}
        << true << QByteArray("listWidget_3");
    const auto latin1 = [](bool printable) {
        QString all;
        for (int c = 1; c < 256; ++c)
            if (printable == ((c >= 0x20 && c < 0x7f) || (c >= 0xa0 && c != 0xad)))
                all += QString(30, QChar(c));
        return all;
    };
    // Drawn in parts, a run of letters that a font joins must still look as drawn whole.
    QTest::newRow("letters a font joins")
        << QStringList{QString(6000, 'f'), "z"} << true << QByteArray("listWidget_3");
    QTest::newRow("every printable Latin-1 character")
        << QStringList{latin1(true), "z"} << true << QByteArray("listWidget_3");
    QTest::newRow("line feeds and tabs")
        << QStringList{"e", "one\ntwo\tthree\n\t\t" + mangled(5000) + "\tend\n" + mangled(300), "f"}
        << true << QByteArray("listWidget_3"); // Drawn in pieces, these may stand a little apart
                                               // from where the whole line has them.
    QTest::newRow("control characters and the soft hyphen")
        << QStringList{"g", latin1(false) + mangled(5000)} << false << QByteArray("listWidget_3");
}

// The dialog's list shows what a list that shapes every whole name shows, wherever it is
// scrolled to, and its scroll range reaches as far.
void TestResultList::namesReadableInFull()
{
    QFETCH(QStringList, names);
    QFETCH(bool, samePixels);
    QFETCH(QByteArray, widget);
    ShownList shown(names, widget.constData());
    QListWidget *list = shown.list;
    QListWidget reference;
    QFont unkerned = list->font();
    unkerned.setKerning(false);
    unkerned.setStyleStrategy(QFont::PreferNoShaping);
    reference.setFont(unkerned);
    reference.addItems(names);
    reference.resize(list->size());
    reference.show();
    QVERIFY(QTest::qWaitForWindowExposed(&reference));
    QCoreApplication::processEvents();

    const int end = reference.horizontalScrollBar()->maximum();
    QVERIFY(end > 1000);
    QVERIFY2(list->horizontalScrollBar()->maximum() >= end,
             qPrintable(QString::number(list->horizontalScrollBar()->maximum())));
    QCOMPARE(list->viewport()->size(), reference.viewport()->size());
    for (int row = 0; row < names.size(); ++row) {
        for (const bool selected : {false, true}) {
            for (QListWidget *l : {list, &reference}) {
                l->setCurrentRow(selected ? row : -1);
                l->scrollToItem(l->item(row), QAbstractItemView::PositionAtTop);
            }
            for (const int x : {0, 1, end / 3, end / 2 + 7, end - 100, end}) {
                list->horizontalScrollBar()->setValue(x);
                reference.horizontalScrollBar()->setValue(x);
                const QImage shownImage = shown.paint();
                QVERIFY2(!samePixels || shownImage == reference.viewport()->grab().toImage(),
                         qPrintable(QString("row %1 at %2%3")
                                        .arg(row)
                                        .arg(x)
                                        .arg(selected ? ", selected" : "")));
                for (const auto &p : shown.style->painted)
                    QVERIFY2(p.needed.width() <= p.rect.width(), qPrintable(p.text.left(20)));
            }
        }
    }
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

// As names come and go, the scroll range follows the widest name in the list, not the widest
// it ever held, and a name of several lines gets the rows it needs, as the default list has.
void TestResultList::layoutFollowsTheNames()
{
    Tolvane dialog;
    QListWidget *list = dialog.findChild<QListWidget *>("listWidget_3");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QListWidget reference;
    QFont unkerned = list->font();
    unkerned.setKerning(false);
    unkerned.setStyleStrategy(QFont::PreferNoShaping);
    reference.setFont(unkerned);
    reference.resize(list->size());
    reference.show();
    QVERIFY(QTest::qWaitForWindowExposed(&reference));

    const auto add = [&](const QStringList &names) {
        addResultNames({list}, names);
        reference.addItems(names);
    };
    const auto both = [&](const std::function<void(QListWidget *)> &change) {
        change(list);
        change(&reference);
    };
    const auto check = [&](const char *step) {
        QCoreApplication::processEvents(); // the delayed item layout
        const int shown = list->horizontalScrollBar()->maximum();
        const int needed = reference.horizontalScrollBar()->maximum();
        // The measure rounds each advance up and counts the widest overhang.
        QVERIFY2(shown >= needed && shown <= needed + 16,
                 qPrintable(QString("%1: %2 for %3").arg(step).arg(shown).arg(needed)));
        QCOMPARE(list->count(), reference.count());
        for (int row = 0; row < list->count(); ++row)
            QVERIFY2(list->visualItemRect(list->item(row)).height() ==
                         reference.visualItemRect(reference.item(row)).height(),
                     qPrintable(QString("%1: row %2").arg(step).arg(row)));
    };

    add({"a", mangled(3000)});
    check("first names");
    add({mangled(5000), "b"});
    check("a wider name added");
    both([](QListWidget *l) { l->clear(); });
    QStringList many;
    for (int i = 0; i < 5000; ++i)
        many << QStringLiteral("name_%1").arg(i);
    many[4000] = mangled(1500);
    add(many);
    check("cleared, then many narrower names");
    both([](QListWidget *l) { l->item(0)->setText(mangled(2500)); });
    check("a name made wider");
    both([](QListWidget *l) { delete l->takeItem(0); });
    check("the widest taken away");
    both([](QListWidget *l) { l->item(3999)->setText("one\ntwo\nthree"); });
    check("a name of three lines");
    both([](QListWidget *l) { l->clear(); });
    add({"c", "d", mangled(700)});
    check("cleared, then names of one line");
    // Between two layouts: a row that the measure has not seen, then a row before all others.
    both([](QListWidget *l) {
        l->insertItem(1, mangled(4000));
        l->insertItem(0, "e");
    });
    check("a wider name inserted, then a name at the top");
    both([](QListWidget *l) {
        l->item(2)->setText(mangled(6000));
        l->insertItem(0, "f");
    });
    check("a name made wider, then a name at the top");
}

QTEST_MAIN(TestResultList)
#include "tst_resultlist.moc"
