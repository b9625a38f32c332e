/*
 * Looks for an active modal widget every 5 ms. The timer also fires inside a dialog's nested event
 * loop, so poll can answer it while the code that opened it is still blocked.
 */
#include "tests/support/modalanswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

ModalAnswerer::ModalAnswerer(Handler handler) : m_handler(std::move(handler))
{
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    m_timer.start(5);
}

void ModalAnswerer::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        // Recorded before the click, which closes the box.
        texts << box->text();
        titles << box->windowTitle();
        buttonCounts << box->buttons().size();
        box->buttons().value(0)->click();
    } else if (m_handler) {
        m_handler(modal);
    }
}
