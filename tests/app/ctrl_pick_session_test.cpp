// The Ctrl key in the started program: a character clicked with Ctrl held
// (the key pressed on the view, then the click) takes its whole string, and
// a character of the string on a locked layer is not taken along.
#include <QTest>
#include <vector>

#include "core/entity.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "started_frame.h"
#include "view/cmdids.h"
#include "view/dispatch.h"

namespace {

class CtrlPickSession : public StartedFrame {
protected:
    void SetUp() override {
        StartedFrame::SetUp();
        if (!startup_done) app_idle(0);
        settle();
    }
    // "ABCD" typed with the text command at p; its characters.
    std::vector<INSERT*> typed_at(DPT p) {
        command(ID_TEXT_DTEXT);
        EXPECT_EQ(cur_cmd, ID_TEXT_DTEXT);
        type(point_text(p).c_str());
        QTest::keyClicks(view_, "ABCD");
        key(Qt::Key_Escape);
        EXPECT_EQ(cur_cmd, 0);
        std::vector<INSERT*> chars;
        for (ENODE* e = draw_list.first; e; e = e->next)
            if (e->type == ET_INSERT) chars.push_back(as_insert(e));
        return chars;
    }
    // A point on the ink of a character: the start of its glyph's first
    // member, placed.
    static DPT on_glyph(const INSERT* i) {
        const BLOCK* b = resolve_block(i->block);
        const ENODE* m = b ? b->members.first : nullptr;
        DPT p{0.5, 0.5};
        if (m && m->type == ET_PLINE)
            p = as_pline(m)->sp;
        else if (m && m->type <= ET_ARC_CCW)
            p = as_seg(m)->sp;
        XFORM x;
        insert_xform(i, &x);
        DPT out;
        xform_apply_pt(p, &x, &out);
        return out;
    }
    // Ctrl pressed on the view, a click on the character, Ctrl released.
    void ctrl_click(const INSERT* i) {
        const QPoint at = dev(on_glyph(i));
        QTest::mouseMove(view_->viewport(), at);
        QTest::keyPress(view_, Qt::Key_Control, Qt::ControlModifier);
        QTest::mouseClick(view_->viewport(), Qt::LeftButton, Qt::ControlModifier, at);
        QTest::keyRelease(view_, Qt::Key_Control, Qt::NoModifier);
        settle();
    }
    static std::vector<int> states(const std::vector<INSERT*>& chars) {
        std::vector<int> v;
        for (const INSERT* c : chars) v.push_back(static_cast<int>(c->flags & EF_SEL_MASK));
        return v;
    }
};

}  // namespace

TEST_F(CtrlPickSession, CtrlClickTakesTheWholeStringButNotItsLockedCharacter) {
    const std::vector<INSERT*> chars = typed_at(at(0.3, 0.5));
    ASSERT_EQ(chars.size(), 4u);

    // Without Ctrl a click takes the one character.
    click(on_glyph(chars[1]));
    EXPECT_EQ(states(chars), (std::vector<int>{0, 1, 0, 0}));
    key(Qt::Key_Escape);
    EXPECT_EQ(states(chars), (std::vector<int>{0, 0, 0, 0}));

    ctrl_click(chars[1]);
    EXPECT_EQ(states(chars), (std::vector<int>{1, 1, 1, 1}));
    key(Qt::Key_Escape);

    // "C" on a locked layer stays out of the string Ctrl takes.
    chars[2]->layer = 3;
    layer_table.SetState(3, LAYER_LOCK);
    ctrl_click(chars[0]);
    EXPECT_EQ(states(chars), (std::vector<int>{1, 1, 0, 1}));
    key(Qt::Key_Escape);
    layer_table.SetState(3, LAYER_ON);
}
