#pragma once

#include <QString>
#include <QCoroTask>

// The questions the desktop's photo library asks the user, as window-modal message boxes over
// the active window, awaited.
namespace PhotoLibraryPrompts {

// May this application read the photo library at the root?
QCoro::Task<bool> askConsent(QString root);
// May that many photos of the library go to the Trash?
QCoro::Task<bool> confirmDeletion(int count);

} // namespace PhotoLibraryPrompts
