#pragma once

#include <QDialog>

class Ui_Tolvane;
struct ExportNameList;

// The comparer window. Its behaviour lives in the slots, which the form wires to the
// buttons by name; the operations below the slots are shared by Compare.
class Tolvane : public QDialog
{
    Q_OBJECT

public:
    explicit Tolvane(QWidget *parent = nullptr);
    ~Tolvane() override;

    // Appends the export names of the image at path to list; 1 on success, 0 after
    // showing why not.
    int readExportNames(const char *path, ExportNameList *list);
    // Fills both summary group boxes and the two digest fields.
    void showImageInfo(const char *firstPath, const char *secondPath);

private slots:
    // Declared in this order on purpose: it fixes the meta-object's method indices.
    void on_pushButton_5_clicked();
    void on_pushButton_4_clicked();
    void on_pushButton_6_clicked();
    void on_pushButton_3_clicked();
    void on_pushButton_2_clicked();
    void on_pushButton_clicked();

private:
    Ui_Tolvane *ui;
};
