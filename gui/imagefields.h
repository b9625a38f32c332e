#pragma once

#include "gui/form/ui_tolvane.h"

// The form's fields of one image by role, so that code says which it means.
struct ImageFields
{
    QLineEdit *path; // what the user typed or chose
    QLineEdit *moduleName, *characteristics, *sections, *sizeOfImage, *digest;
};

inline ImageFields firstImageFields(const Ui_Tolvane &ui)
{
    return {ui.lineEdit, ui.lineEdit_3, ui.lineEdit_4, ui.lineEdit_5, ui.lineEdit_7, ui.lineEdit_6};
}

inline ImageFields secondImageFields(const Ui_Tolvane &ui)
{
    return {ui.lineEdit_2,  ui.lineEdit_8,  ui.lineEdit_9,
            ui.lineEdit_10, ui.lineEdit_12, ui.lineEdit_11};
}
