#include "views/sidebar/SidebarDelegate.h"

#include "views/common/ElidedText.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"
#include "views/sidebar/SidebarModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace {

using Kind = SidebarModel::RowKind;

Kind rowKind(const QModelIndex &index)
{
    return Kind(index.data(SidebarModel::KindRole).toInt());
}

bool hasBadge(Kind kind)
{
    return kind == Kind::duplicates || kind == Kind::dupNode || kind == Kind::dupExact || kind == Kind::dupLikely ||
           kind == Kind::dupAcross;
}

QColor secondaryText(const QStyleOptionViewItem &option)
{
    QColor colour = option.palette.color(QPalette::WindowText);
    colour.setAlphaF(0.55);
    return colour;
}

} // namespace

QRect SidebarDelegate::infoButtonRect(const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const QFont font = TextStyle::font(TextStyle::Font::caption, true);
    const int titleWidth = QFontMetrics(font).horizontalAdvance(index.data().toString());
    const int size = QFontMetrics(TextStyle::font(TextStyle::Font::caption2)).height();
    const QRect rect = option.rect.adjusted(4, 0, 0, 0);
    return QRect(rect.left() + titleWidth + 4, rect.center().y() - size / 2 + 2, size, size);
}

bool SidebarDelegate::onInfoButton(const QStyleOptionViewItem &option, const QModelIndex &index, const QPoint &position)
{
    return rowKind(index) == Kind::header && index.data(SidebarModel::HasInfoRole).toBool() &&
           infoButtonRect(option, index).adjusted(-3, -3, 3, 3).contains(position);
}

bool SidebarDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                const QModelIndex &index)
{
    if (event->type() == QEvent::ToolTip && index.isValid() && onInfoButton(option, index, event->pos())) {
        QToolTip::showText(event->globalPos(), infoHelpText(), view->viewport(), infoButtonRect(option, index));
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // One height for every row: the view then lays out and updates large trees without asking.
    return {100, std::max(option.fontMetrics.height(), symbolSize) + 10};
}

void SidebarDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const Kind kind = rowKind(index);
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->save();

    if (kind == Kind::header) {
        const QFont font = TextStyle::font(TextStyle::Font::caption, true);
        painter->setFont(font);
        painter->setPen(secondaryText(opt));
        const QRect text = opt.rect.adjusted(4, 3, 0, 0);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
        if (index.data(SidebarModel::HasInfoRole).toBool()) {
            const QRect info = infoButtonRect(opt, index);
            painter->drawPixmap(info, SystemSymbol::pixmap(QStringLiteral("info.circle"), info.width(), secondaryText(opt), dpr));
        }
        painter->restore();
        return;
    }

    // The selection's background as the style draws it.
    opt.text.clear();
    opt.icon = QIcon();
    QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, opt.widget);

    const bool selected = opt.state & QStyle::State_Selected;
    QColor textColour = selected ? opt.palette.color(QPalette::HighlightedText) : opt.palette.color(QPalette::Text);
    if (kind == Kind::button)
        textColour = secondaryText(opt);
    else if (index.data(SidebarModel::ActiveRole).toBool())
        textColour = SystemColor::accent(opt.widget);

    QRect rect = opt.rect.adjusted(4, 0, -6, 0);
    QString symbol = index.data(SidebarModel::SymbolRole).toString();
    if (symbol == u"folder")
        symbol = QStringLiteral("folder.outline"); // drawn like "folder.fill", not the desktop's coloured folder
    if (!symbol.isEmpty()) {
        const QRect icon(rect.left(), rect.center().y() - symbolSize / 2 + 1, symbolSize, symbolSize);
        const QColor tint = selected ? textColour : (kind == Kind::button ? textColour : SystemColor::accent(opt.widget));
        painter->drawPixmap(icon, SystemSymbol::pixmap(symbol, symbolSize, tint, dpr));
        rect.setLeft(icon.right() + 7);
    }

    // The badge sits at the trailing edge; a 0 shows none.
    const qint64 count = index.data(SidebarModel::CountRole).toLongLong();
    if (hasBadge(kind) && count > 0) {
        const QFont badgeFont = TextStyle::font(TextStyle::Font::caption2, true);
        const QString text = QString::number(count);
        const QFontMetrics metrics(badgeFont);
        const int width = std::max(metrics.horizontalAdvance(text) + 10, metrics.height() + 4);
        const QRect badge(rect.right() - width, rect.center().y() - metrics.height() / 2, width, metrics.height() + 1);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(selected ? SystemColor::withOpacity(opt.palette.color(QPalette::HighlightedText), 0.25)
                                   : SystemColor::withOpacity(opt.palette.color(QPalette::Text), 0.1));
        painter->drawRoundedRect(badge, badge.height() / 2.0, badge.height() / 2.0);
        painter->setFont(badgeFont);
        painter->setPen(selected ? textColour : secondaryText(opt));
        painter->drawText(badge, Qt::AlignCenter, text);
        rect.setRight(badge.left() - 6);
    }

    painter->setFont(opt.font);
    painter->setPen(textColour);
    const QString label = ElidedText::line(index.data().toString(), opt.fontMetrics, rect.width(), Qt::ElideRight);
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, label);

    const auto lock = SidebarModel::Lock(index.data(SidebarModel::LockRole).toInt());
    if (lock != SidebarModel::Lock::none) {
        const int size = QFontMetrics(TextStyle::font(TextStyle::Font::caption2)).height() - 2;
        const int left = rect.left() + opt.fontMetrics.horizontalAdvance(label) + 6;
        const QRect icon(left, rect.center().y() - size / 2, size, size);
        const QString name = lock == SidebarModel::Lock::unlocked ? QStringLiteral("lock.open.fill") : QStringLiteral("lock.fill");
        painter->drawPixmap(icon, SystemSymbol::pixmap(name, size, SystemColor::orange(), dpr));
    }
    painter->restore();
}

#include "moc_SidebarDelegate.cpp"
