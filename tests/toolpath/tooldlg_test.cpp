// The toolpath dialogs with a tool list (cutting parameters, ring, spoon-
// letter and zigzag pockets) open on the current tool: its row is the
// current one, also once the list takes the focus as when the dialog is
// shown, the fields keep the values in force, OK keeps the tool, and only a
// row the operator picks changes it.  The cutting values show their units.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "toolpath/cutparam_dlg.h"
#include "toolpath/cutpath.h"
#include "toolpath/ringpocket.h"
#include "toolpath/ringpocket_dlg.h"
#include "toolpath/spoon.h"
#include "toolpath/spoon_dlg.h"
#include "toolpath/tooltable.h"
#include "toolpath/zigzag_dlg.h"
#include "toolpath/zigzag_pocket.h"

namespace {

struct DialogCase {
    const char* name;
    const char* list_id;
    std::function<std::unique_ptr<QDialog>()> make;
    // The tool the dialog holds after OK.
    std::function<int(QDialog&)> tool_after;
};

template <class D>
int tool_of(QDialog& d) {
    return static_cast<D&>(d).values().tool;
}

std::string text(QDialog& d, int id) { return d.findChild<QLineEdit*>(QString::number(id))->text().toStdString(); }

}  // namespace

TEST(ToolDialogs, OpenOnTheCurrentToolAndChangeItOnlyForARowPicked) {
    ASSERT_TRUE(tool_table.LoadText("[MM]\n1/2.4/1200/300/18000/\n2/0.2/800/150/24000/30/\n3/1/1000/200/20000/\n"));
    const DialogCase cases[] = {
        {"cutting parameters", "1238", [] { return std::make_unique<CutParamDialog>(cut_param_values()); },
         tool_of<CutParamDialog>},
        {"ring pocket", "1032", [] { return std::make_unique<RingPocketDialog>(ring_dialog_values()); },
         tool_of<RingPocketDialog>},
        {"spoon-letter pocket", "1052", [] { return std::make_unique<SpoonPocketDialog>(spoon_dialog_values()); },
         tool_of<SpoonPocketDialog>},
        {"zigzag pocket", "1042", [] { return std::make_unique<ZigzagPocketDialog>(zigzag_dialog_values()); },
         tool_of<ZigzagPocketDialog>},
    };
    for (const DialogCase& c : cases) {
        cur_tool = 3;
        cut_feed = 950;  // the operator's own feed, not the table's
        cut_spindle = 19000;
        {
            std::unique_ptr<QDialog> d = c.make();
            auto* list = d->findChild<QTreeWidget*>(c.list_id);
            ASSERT_TRUE(list) << c.name;
            QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
            QApplication::sendEvent(list, &in);
            EXPECT_EQ(list->indexOfTopLevelItem(list->currentItem()), 2) << c.name;
            EXPECT_EQ(text(*d, 1227), "3") << c.name;
            EXPECT_EQ(text(*d, 1242), "950.0") << c.name;
            EXPECT_EQ(text(*d, 1244), "19000") << c.name;
            // The units of the values.
            const std::pair<int, const char*> units[] = {{1242, "mm/min"}, {1243, "mm/min"}, {1244, "rpm"}, {1232, "mm"}};
            for (const auto& [id, unit] : units) {
                auto* label = d->findChild<QLabel*>(QString::number(id) + ".unit");
                ASSERT_TRUE(label) << c.name << " " << id;
                EXPECT_EQ(label->text().toStdString(), unit) << c.name;
            }
            d->accept();
            EXPECT_EQ(d->result(), QDialog::Accepted) << c.name;
            EXPECT_EQ(c.tool_after(*d), 3) << c.name;
        }
        {
            std::unique_ptr<QDialog> d = c.make();
            auto* list = d->findChild<QTreeWidget*>(c.list_id);
            list->setCurrentItem(list->topLevelItem(1));
            EXPECT_EQ(text(*d, 1227), "2") << c.name;
            EXPECT_EQ(text(*d, 1244), "24000") << c.name;
            d->accept();
            EXPECT_EQ(c.tool_after(*d), 2) << c.name;
        }
    }
}
