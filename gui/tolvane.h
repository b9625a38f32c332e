#pragma once

#include <QDialog>

class Ui_Tolvane;
struct ExportComparison;
struct ExportNameList;
struct ImageSummary;

// The comparer window. Its behaviour lives in the slots, which the form wires to the
// buttons by name; the two operations above the slots show what the core reads.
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
    void on_pushButton_5_clicked(); // About
    void on_pushButton_4_clicked(); // Log to File
    void on_pushButton_6_clicked(); // Exit
    void on_pushButton_3_clicked(); // Compare
    void on_pushButton_2_clicked(); // Browse for the second DLL
    void on_pushButton_clicked();   // Browse for the first DLL

private:
    // Fills the three result lists and their tooltips with what only one image exports.
    void showResultNames(ExportComparison exports);
    // Shows summaries already read, with the messages of the public showImageInfo.
    void showImageInfo(const char *firstPath, const ImageSummary &first,
                       const ImageSummary &second);

    Ui_Tolvane *ui;
};
