#pragma once

#include <QString>

// The name a file is given in a folder the user chose (an exported photo, a database backup): the
// name wanted, numbered when it is taken, and fitted to what the drive can hold. Every drive holds
// 255 bytes of a name at most; FAT and exFAT drives (and what FUSE makes of other file systems)
// refuse control characters and \ " * : < > ? |, which the portable form replaces with '_'. Exports
// and backups name their files through this one rule.
class FittedName
{
public:
    // How a taken name is numbered: "base (2).ext", or "base 2.ext".
    enum class Numbering { parenthesised, spaced };

    explicit FittedName(const QString &wanted, Numbering numbering = Numbering::parenthesised);

    // The n-th name (the wanted one for n 1), within 255 bytes with its number and extension.
    QString at(int n, bool portable) const;

    static constexpr qsizetype maxBytes = 255;
    // The text cut at its end, never inside a character, to at most `bytes` bytes of UTF-8.
    static QString shortened(QString text, qsizetype bytes);

    // Whether an error given for a new name may say that the drive refuses the name, not that the
    // drive fails: a FUSE file system answers so with ENOENT, EINVAL, EILSEQ or ENAMETOOLONG, and
    // some with EPERM or EACCES. Such a name is tried once more in its portable form.
    static bool mayBeRefusedName(int error);

private:
    QString m_base;
    QString m_suffix; // with its dot; empty when there is none
    Numbering m_numbering;
};
