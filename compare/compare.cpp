#include "app/tolvane.h"

void Tolvane::on_pushButton_3_clicked() {}

void Tolvane::on_pushButton_4_clicked() {}
