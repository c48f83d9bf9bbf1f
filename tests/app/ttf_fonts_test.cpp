// The installed TrueType fonts as the operator meets them: listed in the
// font combo boxes of the attribute bar after the program started.
#include <QComboBox>
#include <QStringList>

#include "app/attrbar.h"
#include "app/attrbar_logic.h"
#include "app/mvapp.h"
#include "started_frame.h"
#include "text/fontcat.h"

namespace {

using InstalledFonts = StartedFrame;

QStringList items(QComboBox* c) {
    QStringList out;
    for (int i = 0; c && i < c->count(); ++i) out << c->itemText(i);
    return out;
}

}  // namespace

TEST_F(InstalledFonts, TrueTypeFontsFillTheFontCombos) {
    // The first idle call of the event loop scans the catalogues.
    if (!startup_done) app_idle(0);
    settle();
    CAttrBar* bar = frame_->attrBar();
    ASSERT_NE(bar, nullptr);
    const QStringList en = items(bar->Combo(ATTR_EN_FONT));
    EXPECT_TRUE(en.contains("DejaVu Sans")) << en.join(" | ").toStdString();
    // The Ming face under its Chinese name.
    const QStringList ch = items(bar->Combo(ATTR_CH_FONT));
    bool ming = false;
    for (const QString& s : ch) ming = ming || s.startsWith(QString::fromUtf8("文鼎"));
    EXPECT_TRUE(ming) << ch.join(" | ").toStdString();
    // Their catalogue paths lead to the files.
    const int dv = en_font_catalog.FindByName(ttf_short_name("DejaVuSans.ttf").c_str());
    ASSERT_GE(dv, 0);
    EXPECT_NE(std::string(en_font_catalog.GetPathBuf(dv)).find("DejaVuSans.ttf"), std::string::npos);
}
