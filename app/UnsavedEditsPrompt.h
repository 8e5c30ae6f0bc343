#pragma once

// The question asked before unsaved edits would be lost (the program quits,
// or another version of the edits is loaded): save them first, go on without
// them, or stay. Escape and the window's close button mean "stay": neither
// may throw the edits away.
//
// Threading: GUI thread.

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <string>

class QQmlEngine;

namespace vand::qt {

class InputDialogController;

class UnsavedEditsPrompt : public QObject
{
    Q_OBJECT
public:
    enum class Answer { Save, Discard, Stay };

    // The text and the two buttons that name what happens.
    struct Words
    {
        std::string text;
        QString save;
        QString discard;
    };
    static Words Quitting();
    static Words Loading();

    // Shows the prompt. Without its window (it could not be built)
    // GetQmlObject is null and no answer comes.
    UnsavedEditsPrompt(const Words& words, QQmlEngine* engine);
    // Deletes the window if it is still there.
    ~UnsavedEditsPrompt() override;

    QObject* GetQmlObject() const;

signals:
    // Once, with the user's answer; the window then goes (deleteLater).
    void Answered(vand::qt::UnsavedEditsPrompt::Answer answer);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void Accepted_();
    void Cancelled_();
    void Negated_();
    void Closing_();

private:
    void Answer_(Answer answer);

    std::unique_ptr<InputDialogController> dialog_;
    QPointer<QObject> window_;
    bool answered_ = false;
};

} // namespace vand::qt
