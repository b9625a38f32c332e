/*
 * Declares the pointers through which the window's code reaches its widgets. They have no value
 * until setupUi has run, so it must be called before any of them is used. retranslateUi relies on
 * that too and may be called again when the language changes.
 */
#pragma once

#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpacerItem>
#include <QWidget>

// The comparer window's widget tree. Members are declared in creation order and named
// after their objects; the widgets belong to the dialog, not to this object.
class Ui_Tolvane
{
public:
    QWidget *layoutWidget;
    QGridLayout *gridLayout;
    QHBoxLayout *horizontalLayout;
    QLineEdit *lineEdit;
    QPushButton *pushButton;
    QHBoxLayout *horizontalLayout_2;
    QLineEdit *lineEdit_2;
    QPushButton *pushButton_2;
    // Owned by gridLayout, since a spacer is not a QObject and has no parent.
    QSpacerItem *horizontalSpacer;
    QWidget *layoutWidget1;
    QHBoxLayout *horizontalLayout_3;
    QListWidget *listWidget;
    QListWidget *listWidget_2;
    QListWidget *listWidget_3;
    QWidget *layoutWidget2;
    QHBoxLayout *horizontalLayout_5;
    QGroupBox *groupBox;
    QWidget *layoutWidget3;
    QGridLayout *gridLayout_2;
    QLabel *label_3;
    QLineEdit *lineEdit_3;
    QLabel *label_4;
    QLineEdit *lineEdit_4;
    QLabel *label_5;
    QLineEdit *lineEdit_5;
    QLabel *label_7;
    QLineEdit *lineEdit_7;
    // Holds the digest text that Compare checks against lineEdit_11 to choose the verdict in
    // label_14.
    QLineEdit *lineEdit_6;
    QLabel *label_6;
    QGroupBox *groupBox_2;
    QWidget *layoutWidget4;
    QGridLayout *gridLayout_3;
    QLabel *label_8;
    QLineEdit *lineEdit_8;
    QLabel *label_9;
    QLineEdit *lineEdit_9;
    QLabel *label_10;
    QLineEdit *lineEdit_10;
    QLabel *label_11;
    QLineEdit *lineEdit_11;
    QLabel *label_12;
    QLineEdit *lineEdit_12;
    QWidget *widget;
    QHBoxLayout *horizontalLayout_6;
    QLabel *label;
    QLabel *label_2;
    QLabel *label_13;
    QWidget *widget1;
    QHBoxLayout *horizontalLayout_8;
    QHBoxLayout *horizontalLayout_4;
    QPushButton *pushButton_3;
    QPushButton *pushButton_4;
    QLabel *label_14;
    QHBoxLayout *horizontalLayout_7;
    QPushButton *pushButton_5;
    QPushButton *pushButton_6;

    // Call once per dialog: a second call would create another set of widgets over the first.
    void setupUi(QDialog *Tolvane);
    void retranslateUi(QDialog *Tolvane);
};
