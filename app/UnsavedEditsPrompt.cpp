/*
 * Builds the unsaved-edits question on top of an InputDialogController window, relabels its
 * buttons and maps every way the window can end to one Answer. The four slots and the Escape
 * filter all go through Answer_, which lets only the first answer through, unhooks the filter and
 * schedules the window's deletion before it emits Answered. window_ is a QPointer, so it reads
 * null once the window has been deleted, and both Answer_ and the destructor rely on that.
 */
#include "app/UnsavedEditsPrompt.h"

#include <QKeyEvent>

#include "ui/InputDialogController.h"
#include "ui/ViewProperty.h"

namespace vand::qt {

UnsavedEditsPrompt::Words UnsavedEditsPrompt::Quitting()
{
    return {"You have unsaved changes.  If you quit now, they will be lost forever.", QStringLiteral("Save and Close"),
            QStringLiteral("Close Without Saving")};
}

UnsavedEditsPrompt::Words UnsavedEditsPrompt::Loading()
{
    return {"You have unsaved changes.  If you load another version now, they will be lost forever.",
            QStringLiteral("Save and Load"), QStringLiteral("Load Without Saving")};
}

UnsavedEditsPrompt::UnsavedEditsPrompt(const Words& words, QQmlEngine* engine)
    : dialog_(
        std::make_unique<InputDialogController>(words.text, "Unsaved Changes", 1, nullptr, engine, nullptr, false))
{
    dialog_->SetConfirmationPreamble(QStringLiteral("Unsaved Changes Detected:"));
    // Without a QML object the constructor stops before any connection, so no slot can run and
    // Answered is never emitted.
    window_ = dialog_->GetQmlObject();
    if (!window_)
        return;
    SetViewProperty(window_, "acceptButtonText", words.save);
    SetViewProperty(window_, "cancelButtonText", words.discard);
    SetViewProperty(window_, "negateButtonText", QStringLiteral("Cancel"));
    SetViewProperty(window_, "showNegateButton", true);
    SetViewProperty(window_, "showInputField", false);
    SetViewProperty(window_, "visible", true);
    // SIGNAL/SLOT strings are matched only at run time: a QML signal renamed in the window fails
    // to connect without any compile error.
    connect(window_, SIGNAL(accepted()), this, SLOT(Accepted_()));
    connect(window_, SIGNAL(cancelled()), this, SLOT(Cancelled_()));
    connect(window_, SIGNAL(negated()), this, SLOT(Negated_()));
    connect(window_, SIGNAL(closing(QQuickCloseEvent*)), this, SLOT(Closing_()));
    // The filter sees the window's key presses before the window does, which lets Escape become
    // Stay instead of the window's own handling.
    window_->installEventFilter(this);
}

UnsavedEditsPrompt::~UnsavedEditsPrompt()
{
    // Once the window is deleted the QPointer is null and this delete does nothing; a window still
    // waiting on deleteLater is deleted here at once.
    delete window_.data();
}

QObject* UnsavedEditsPrompt::GetQmlObject() const
{
    return window_.data();
}

bool UnsavedEditsPrompt::eventFilter(QObject* watched, QEvent* event)
{
    // The window's own Escape would press "discard".
    if (event->type() == QEvent::KeyPress && watched == window_
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Hidden at once, because Answer_ only schedules the deletion.
        SetViewProperty(watched, "visible", false);
        Answer_(Answer::Stay);
        // Consuming the key keeps the window from ever seeing this Escape.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void UnsavedEditsPrompt::Accepted_()
{
    Answer_(Answer::Save);
}

void UnsavedEditsPrompt::Cancelled_()
{
    Answer_(Answer::Discard);
}

void UnsavedEditsPrompt::Negated_()
{
    Answer_(Answer::Stay);
}

void UnsavedEditsPrompt::Closing_()
{
    Answer_(Answer::Stay);
}

void UnsavedEditsPrompt::Answer_(Answer answer)
{
    // One dismissal can raise more than one signal, such as a button followed by closing: only the
    // first one counts, so Answered comes at most once.
    if (answered_)
        return;
    answered_ = true;
    if (window_) {
        // No later key press on the window that is waiting to be deleted reaches eventFilter
        // again.
        window_->removeEventFilter(this);
        window_->deleteLater();
    }
    emit Answered(answer);
}

} // namespace vand::qt
