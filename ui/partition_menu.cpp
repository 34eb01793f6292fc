#include "partition_menu.h"

#include <QKeyEvent>
#include <QMenu>
#include <memory>

#include "mask_edit.h"
#include "partitions/partitions.h"
#include "text/human.h"

namespace sliverton::ui {

QString PartitionEntryText(int number, const std::string& type, std::int64_t bytes, const std::string& name) {
    QString text = QStringLiteral("Partition %1: %2, %3")
                       .arg(number)
                       .arg(QString::fromStdString(type.empty() ? "unknown type" : type),
                            QString::fromStdString(HumanSize(bytes)));
    if (!name.empty()) text += QStringLiteral(", \"%1\"").arg(QString::fromStdString(name));
    // A name's "&" is not an access key.
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

namespace {

using Chosen = std::function<void(const std::string&, const PartitionTable&, int)>;

void AppendPartitions(QMenu* menu, MaskEdit* from, MaskEdit* to, const std::string& source,
                      const Chosen& chosen) {
    if (source.empty() || !PartitionTablesAvailable()) return;
    // The read is bounded by what a sane table needs (a few sectors, an entry
    // array of at most a few MiB), so it stays within a repaint.
    auto table = std::make_shared<PartitionTable>();
    try {
        *table = ReadPartitionTable(source);
    } catch (const PartitionError&) {
        // No table, or one that can't be trusted: no entries, and no box
        // popping up over a menu the user opened to paste.
        return;
    }
    // Which sector size is meant can't be asked from a menu.
    if (table->sectorSizeUnclear) return;
    bool first = true;
    for (const Partition& p : table->partitions) {
        // An extended partition holds the logical ones and no file system.
        if (p.container) continue;
        if (first) menu->addSeparator();
        first = false;
        QAction* entry = menu->addAction(PartitionEntryText(p.number, p.type, p.Size(), p.name));
        const QString begin = QString::number(p.first), end = QString::number(p.end);
        const int number = p.number;
        QObject::connect(entry, &QAction::triggered, from,
                         [from, to, begin, end, source, table, number, chosen] {
                             from->SetFieldText(begin);
                             to->SetFieldText(end);
                             if (chosen) chosen(source, *table, number);
                         });
    }
}

// The keyboard's ways to the menu. Qt turns only a right click into a menu
// request on every platform; the Menu key and Shift+F10 are asked for here,
// at the text cursor.
class MenuKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool menuKey = key->key() == Qt::Key_Menu && key->modifiers() == Qt::NoModifier;
        const bool shiftF10 = key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier;
        if (!menuKey && !shiftF10) return false;
        auto* field = static_cast<QLineEdit*>(watched);
        emit field->customContextMenuRequested(
            field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center());
        return true;
    }
};

}  // namespace

void AddPartitionEntries(MaskEdit* from, MaskEdit* to, std::function<std::string()> source, Chosen chosen) {
    for (MaskEdit* field : {from, to}) {
        field->setContextMenuPolicy(Qt::CustomContextMenu);
        field->installEventFilter(new MenuKeys(field));
        QObject::connect(field, &QWidget::customContextMenuRequested, field, [=](const QPoint& pos) {
            QMenu* menu = field->createStandardContextMenu();
            menu->setObjectName(QStringLiteral("positionMenu"));
            menu->setAttribute(Qt::WA_DeleteOnClose);
            field->CheckPasteOf(menu);
            AppendPartitions(menu, from, to, source(), chosen);
            menu->popup(field->mapToGlobal(pos));
        });
    }
}

}  // namespace sliverton::ui
