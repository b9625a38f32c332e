#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

class QWidget;

// Answers the modal dialogs that open while it lives, since each runs a nested event
// loop that the test would otherwise wait on forever. A message box has its text
// recorded and is closed with its OK button; any other modal widget goes to the handler.
class ModalAnswerer : public QObject
{
public:
    using Handler = std::function<void(QWidget *)>;
    explicit ModalAnswerer(Handler handler = {});

    QStringList texts;       // texts of the message boxes answered, in order
    QStringList titles;      // their window titles
    QList<int> buttonCounts; // their number of buttons

private:
    void poll();

    Handler m_handler;
    QTimer m_timer;
};
