/*
 * Builds the dialog's widgets in code and gives them their captions. setupUi creates containers at
 * fixed positions, fills each with a layout and its widgets, then calls retranslateUi for the text
 * and connects slots by object name; both of these last steps need the finished widgets. The
 * dialog itself has no layout, so resizing the window neither moves nor stretches the containers.
 * Ownership follows Qt's parents: the dialog owns the containers, directly or through a group box,
 * and outer layouts own the inner ones.
 */
#include "gui/form/ui_tolvane.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpacerItem>

namespace {

QWidget *container(QWidget *parent, const char *name, const QRect &rect)
{
    auto *w = new QWidget(parent);
    w->setObjectName(name);
    w->setGeometry(rect);
    return w;
}

// Passing a parent installs the layout on that widget. A null parent makes an inner layout, which
// gets its owner when addLayout is called.
template <class Layout> Layout *layout(QWidget *parent, const char *name)
{
    auto *l = new Layout(parent);
    l->setSpacing(6);
    l->setObjectName(name);
    // A layout installed on a widget would otherwise take the style's margins and leave less of
    // the fixed rectangle to its widgets; an inner layout has none by default.
    if (parent)
        l->setContentsMargins(0, 0, 0, 0);
    return l;
}

template <class Widget> Widget *child(QWidget *parent, const char *name)
{
    auto *w = new Widget(parent);
    w->setObjectName(name);
    return w;
}

// The user cannot type into such a field but can still select and copy its text.
QLineEdit *readOnlyField(QWidget *parent, const char *name)
{
    auto *field = child<QLineEdit>(parent, name);
    field->setReadOnly(true);
    return field;
}

} // namespace

void Ui_Tolvane::setupUi(QDialog *Tolvane)
{
    if (Tolvane->objectName().isEmpty())
        Tolvane->setObjectName("Tolvane");
    Tolvane->resize(813, 688);

    // The form's one font; children of the group boxes inherit it.
    QFont font;
    font.setBold(true);

    // The blocks are placed by hand. Their vertical ranges are 10 to 121, 140 to 391, 400 to 416,
    // 430 to 641 and 650 to 679, which do not overlap and end within the height of 688; making a
    // block taller means moving those below it.
    layoutWidget = container(Tolvane, "layoutWidget", QRect(10, 10, 781, 111));
    gridLayout = layout<QGridLayout>(layoutWidget, "gridLayout");
    horizontalLayout = layout<QHBoxLayout>(nullptr, "horizontalLayout");
    lineEdit = child<QLineEdit>(layoutWidget, "lineEdit");
    horizontalLayout->addWidget(lineEdit);
    pushButton = child<QPushButton>(layoutWidget, "pushButton");
    horizontalLayout->addWidget(pushButton);
    gridLayout->addLayout(horizontalLayout, 0, 0, 1, 1);
    horizontalLayout_2 = layout<QHBoxLayout>(nullptr, "horizontalLayout_2");
    lineEdit_2 = child<QLineEdit>(layoutWidget, "lineEdit_2");
    horizontalLayout_2->addWidget(lineEdit_2);
    pushButton_2 = child<QPushButton>(layoutWidget, "pushButton_2");
    horizontalLayout_2->addWidget(pushButton_2);
    gridLayout->addLayout(horizontalLayout_2, 2, 0, 1, 1);
    // Row 1, between the two path rows, holds just the spacer, whose height hint of 20 keeps them
    // apart.
    horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    gridLayout->addItem(horizontalSpacer, 1, 0, 1, 1);

    layoutWidget1 = container(Tolvane, "layoutWidget1", QRect(10, 430, 782, 211));
    horizontalLayout_3 = layout<QHBoxLayout>(layoutWidget1, "horizontalLayout_3");
    listWidget = child<QListWidget>(layoutWidget1, "listWidget");
    horizontalLayout_3->addWidget(listWidget);
    listWidget_2 = child<QListWidget>(layoutWidget1, "listWidget_2");
    horizontalLayout_3->addWidget(listWidget_2);
    listWidget_3 = child<QListWidget>(layoutWidget1, "listWidget_3");
    horizontalLayout_3->addWidget(listWidget_3);

    layoutWidget2 = container(Tolvane, "layoutWidget2", QRect(11, 140, 801, 251));
    horizontalLayout_5 = layout<QHBoxLayout>(layoutWidget2, "horizontalLayout_5");

    groupBox = child<QGroupBox>(layoutWidget2, "groupBox");
    groupBox->setFont(font);
    layoutWidget3 = container(groupBox, "layoutWidget3", QRect(10, 21, 381, 221));
    // Each row divides the same five columns in its own way: in row 0 the label spans two and the
    // field three, in row 2 the label four and the field one, so a longer caption gets more room.
    gridLayout_2 = layout<QGridLayout>(layoutWidget3, "gridLayout_2");
    label_3 = child<QLabel>(layoutWidget3, "label_3");
    gridLayout_2->addWidget(label_3, 0, 0, 1, 2);
    lineEdit_3 = readOnlyField(layoutWidget3, "lineEdit_3");
    gridLayout_2->addWidget(lineEdit_3, 0, 2, 1, 3);
    label_4 = child<QLabel>(layoutWidget3, "label_4");
    gridLayout_2->addWidget(label_4, 1, 0, 1, 3);
    lineEdit_4 = readOnlyField(layoutWidget3, "lineEdit_4");
    gridLayout_2->addWidget(lineEdit_4, 1, 3, 1, 2);
    label_5 = child<QLabel>(layoutWidget3, "label_5");
    gridLayout_2->addWidget(label_5, 2, 0, 1, 4);
    lineEdit_5 = readOnlyField(layoutWidget3, "lineEdit_5");
    gridLayout_2->addWidget(lineEdit_5, 2, 4, 1, 1);
    // The grid row comes from the arguments, not from the order of creation: this pair goes below
    // the lineEdit_6 pair, though it is created first. Creation order does set the Tab order, so
    // Tab reaches lineEdit_7 before lineEdit_6.
    label_7 = child<QLabel>(layoutWidget3, "label_7");
    gridLayout_2->addWidget(label_7, 4, 0, 1, 2);
    lineEdit_7 = readOnlyField(layoutWidget3, "lineEdit_7");
    gridLayout_2->addWidget(lineEdit_7, 4, 2, 1, 3);
    lineEdit_6 = readOnlyField(layoutWidget3, "lineEdit_6");
    gridLayout_2->addWidget(lineEdit_6, 3, 1, 1, 4);
    label_6 = child<QLabel>(layoutWidget3, "label_6");
    gridLayout_2->addWidget(label_6, 3, 0, 1, 1);
    horizontalLayout_5->addWidget(groupBox);

    groupBox_2 = child<QGroupBox>(layoutWidget2, "groupBox_2");
    groupBox_2->setFont(font);
    layoutWidget4 = container(groupBox_2, "layoutWidget4", QRect(10, 20, 371, 221));
    gridLayout_3 = layout<QGridLayout>(layoutWidget4, "gridLayout_3");
    label_8 = child<QLabel>(layoutWidget4, "label_8");
    gridLayout_3->addWidget(label_8, 0, 0, 1, 2);
    lineEdit_8 = readOnlyField(layoutWidget4, "lineEdit_8");
    gridLayout_3->addWidget(lineEdit_8, 0, 2, 1, 3);
    label_9 = child<QLabel>(layoutWidget4, "label_9");
    gridLayout_3->addWidget(label_9, 1, 0, 1, 3);
    lineEdit_9 = readOnlyField(layoutWidget4, "lineEdit_9");
    gridLayout_3->addWidget(lineEdit_9, 1, 3, 1, 2);
    label_10 = child<QLabel>(layoutWidget4, "label_10");
    gridLayout_3->addWidget(label_10, 2, 0, 1, 4);
    lineEdit_10 = readOnlyField(layoutWidget4, "lineEdit_10");
    gridLayout_3->addWidget(lineEdit_10, 2, 4, 1, 1);
    // In this group the digest row is created before the size row, so the numbers do not run in
    // parallel: lineEdit_11 matches lineEdit_6 of the first group, and lineEdit_12 matches
    // lineEdit_7.
    label_11 = child<QLabel>(layoutWidget4, "label_11");
    gridLayout_3->addWidget(label_11, 3, 0, 1, 1);
    lineEdit_11 = readOnlyField(layoutWidget4, "lineEdit_11");
    gridLayout_3->addWidget(lineEdit_11, 3, 1, 1, 4);
    label_12 = child<QLabel>(layoutWidget4, "label_12");
    gridLayout_3->addWidget(label_12, 4, 0, 1, 2);
    lineEdit_12 = readOnlyField(layoutWidget4, "lineEdit_12");
    gridLayout_3->addWidget(lineEdit_12, 4, 2, 1, 3);
    horizontalLayout_5->addWidget(groupBox_2);

    widget = container(Tolvane, "widget", QRect(10, 400, 791, 16));
    horizontalLayout_6 = layout<QHBoxLayout>(widget, "horizontalLayout_6");
    label = child<QLabel>(widget, "label");
    label->setFont(font);
    horizontalLayout_6->addWidget(label);
    label_2 = child<QLabel>(widget, "label_2");
    label_2->setFont(font);
    horizontalLayout_6->addWidget(label_2);
    label_13 = child<QLabel>(widget, "label_13");
    label_13->setFont(font);
    horizontalLayout_6->addWidget(label_13);

    widget1 = container(Tolvane, "widget1", QRect(12, 650, 781, 29));
    horizontalLayout_8 = layout<QHBoxLayout>(widget1, "horizontalLayout_8");
    // An inner layout at each end keeps its two buttons together, with label_14 between the pairs.
    horizontalLayout_4 = layout<QHBoxLayout>(nullptr, "horizontalLayout_4");
    pushButton_3 = child<QPushButton>(widget1, "pushButton_3");
    horizontalLayout_4->addWidget(pushButton_3);
    pushButton_4 = child<QPushButton>(widget1, "pushButton_4");
    horizontalLayout_4->addWidget(pushButton_4);
    horizontalLayout_8->addLayout(horizontalLayout_4);
    label_14 = child<QLabel>(widget1, "label_14");
    label_14->setFont(font);
    horizontalLayout_8->addWidget(label_14);
    horizontalLayout_7 = layout<QHBoxLayout>(nullptr, "horizontalLayout_7");
    pushButton_5 = child<QPushButton>(widget1, "pushButton_5");
    horizontalLayout_7->addWidget(pushButton_5);
    pushButton_6 = child<QPushButton>(widget1, "pushButton_6");
    horizontalLayout_7->addWidget(pushButton_6);
    horizontalLayout_8->addLayout(horizontalLayout_7);

    // Sets text on widgets of every block, so all of them must exist by now.
    retranslateUi(Tolvane);

    // Connects slots such as on_pushButton_3_clicked to the child with the matching object name.
    // Renaming a widget's object cuts it off from its slot without a compile error.
    QMetaObject::connectSlotsByName(Tolvane);
}

void Ui_Tolvane::retranslateUi(QDialog *Tolvane)
{
    // The first argument is the translation context; with no translator installed the text comes
    // back unchanged.
    const auto tr = [](const char *text) { return QCoreApplication::translate("Tolvane", text); };
    Tolvane->setWindowTitle(tr("Tolvane"));
    pushButton->setText(tr("Browse"));
    pushButton_2->setText(tr("Browse"));
    groupBox->setTitle(tr("First DLL"));
    label_3->setText(tr("ModuleName"));
    label_4->setText(tr("Characteristics"));
    // The leading space is part of the text that translations are looked up by.
    label_5->setText(tr(" NumberOfSections"));
    label_7->setText(tr("SizeOfImage"));
    label_6->setText(tr("Hash"));
    groupBox_2->setTitle(tr("Second DLL"));
    label_8->setText(tr("ModuleName"));
    label_9->setText(tr("Characteristics"));
    label_10->setText(tr(" NumberOfSections"));
    label_11->setText(tr("Hash"));
    label_12->setText(tr("SizeOfImage"));
    label->setText(tr("First DLL"));
    label_2->setText(tr("Second DLL"));
    label_13->setText(tr("Common"));
    pushButton_3->setText(tr("Compare"));
    pushButton_4->setText(tr("Log to File"));
    // Empty until a comparison sets it, so calling this function again clears the last verdict.
    label_14->setText(QString());
    pushButton_5->setText(tr("About"));
    pushButton_6->setText(tr("Exit"));
}
