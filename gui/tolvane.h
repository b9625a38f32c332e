#pragma once

#include <QDialog>

class DigestInBackground;
class Ui_Tolvane;
struct ExportNameList;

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
    // showImageInfo with digests already under way, or taken in turn where null.
    void showImageInfo(const char *firstPath, const char *secondPath,
                       DigestInBackground *firstDigest, DigestInBackground *secondDigest);

    Ui_Tolvane *ui;
};
