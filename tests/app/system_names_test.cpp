// File names, folders and start-up arguments come from the system in UTF-8:
// the program started from a home folder named 家目錄 with the document name
// 測試圖 on its command line shows and keeps them as they are.
#include <QAction>
#include <QDialogButtonBox>
#include <QDate>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QTreeView>
#include <QPushButton>
#include <QTranslator>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/filesvc.h"
#include "app/mainframe_logic.h"
#include "app/mvapp.h"
#include "app/workenvdlg.h"
#include "core/entity.h"
#include "core/messages.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "platform/qt/qtbase.h"
#include "started_frame.h"
#include "view/viewcfg.h"

namespace {

class ChineseHome : public StartedFrame {
protected:
    ChineseHome() {
        home_name_ = "家目錄";
        xdg_dirs_ = true;
        extra_args_ = {"-LNAME:測試圖"};
    }
    void SetUp() override {
        StartedFrame::SetUp();
        // The start-up work of the first idle call (the title argument).
        if (!startup_done) app_->OnIdle(0);
        settle();
    }
};

using FirstStartQt = StartedFrame;

class ChineseHomeNoArgs : public StartedFrame {
protected:
    ChineseHomeNoArgs() {
        home_name_ = "家目錄";
        xdg_dirs_ = true;
    }
};

}  // namespace

TEST_F(ChineseHome, WorkingFolderTitleAndMessagesKeepTheNames) {
    const std::string work = working_folder();
    EXPECT_EQ(work.rfind(home_path_ + "/.local/share/", 0), 0u) << work;
    EXPECT_TRUE(std::filesystem::is_directory(work + "/DATA"));
    EXPECT_EQ(frame_->windowTitle(), QString::fromUtf8("Morvane - 測試圖"));
    EXPECT_EQ(doc_name, "測試圖") << "the name saved files get stays as the system gave it";

    const std::string drawing = home_path_ + "/測試圖.CLF";
    msg_capture().clear();
    file_error(2021, drawing.c_str());
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_NE(big5_to_utf8(msg_capture().boxes[0].text).find(drawing), std::string::npos)
        << big5_to_utf8(msg_capture().boxes[0].text);

    // The recent-file list of the File menu shows the drawing's path.
    recent_files.Add(drawing);
    QMenu* file_menu = nullptr;
    for (QAction* top : frame_->menuBar()->actions())
        if (top->menu())
            for (QAction* a : top->menu()->actions())
                if (a->data().toInt() == ID_FILE_MRU_FIRST) file_menu = top->menu();
    ASSERT_NE(file_menu, nullptr);
    QMetaObject::invokeMethod(file_menu, "aboutToShow");
    bool shown = false;
    for (QAction* a : file_menu->actions())
        if (a->data().toInt() == ID_FILE_MRU_FIRST) shown = a->text().endsWith(QString::fromUtf8(drawing.c_str()));
    EXPECT_TRUE(shown);
}

// A drawing saved as 測試圖.WRD under 家目錄 opens when the start-up
// arguments name it, and the window title shows its name.
TEST_F(ChineseHomeNoArgs, DrawingWithAChineseNameOpensFromTheCommandLine) {
    const std::string drawing = home_path_ + "/測試圖.WRD";
    new_line_xy(&draw_list, 0, 0, 10, 0);
    new_circle_xy(&draw_list, 5, 5, 2);
    ASSERT_EQ(save_wrd_file(drawing.c_str()), 0);
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::u8path(drawing)));
    stop();

    auto count = [](int type) {
        int n = 0;
        for (ENODE* e = draw_list.first; e; e = e->next) n += e->type == type;
        return n;
    };
    extra_args_ = {"-D" + drawing};
    start();
    ASSERT_EQ(count(ET_LINE), 0) << "the drawing is read by the first idle call";
    if (!startup_done) app_->OnIdle(0);
    settle();
    EXPECT_EQ(count(ET_LINE), 1);
    EXPECT_EQ(count(ET_CIRCLE), 1);
    EXPECT_EQ(doc_name, "測試圖");
    EXPECT_EQ(frame_->windowTitle(), QString::fromUtf8("Morvane - 測試圖"));
}

// 工作環境 shows the data folder under 家目錄 and OK keeps it without a word.
TEST_F(ChineseHome, WorkEnvironmentKeepsTheDataFolder) {
    const std::string data = cfg_data_path;
    ASSERT_EQ(data, working_folder() + "/DATA");
    QString shown;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<CEnvironmentDlg*>(QApplication::activeModalWidget());
        if (!dlg) return;
        if (auto* e = dlg->findChild<QLineEdit*>("1035")) shown = e->text();
        dlg->accept();
    });
    msg_capture().clear();
    command(ID_SET_ENVIRONMENT);
    EXPECT_EQ(shown, QString::fromUtf8(data.c_str()));
    EXPECT_TRUE(msg_capture().boxes.empty()) << big5_to_utf8(msg_capture().boxes.front().text);
    EXPECT_EQ(cfg_data_path, data);
    EXPECT_EQ(std::string(work_dir), data);
}

// Qt's standard buttons speak Traditional Chinese once its translation is
// installed, as the program does at start.
TEST_F(FirstStartQt, StandardButtonsSpeakTraditionalChinese) {
    QTranslator* t = install_qt_translations();
    if (!t) GTEST_SKIP() << "Qt's qtbase_zh_TW.qm is not installed (Debian package qt6-translations-l10n)";
    struct Remove {
        QTranslator* t;
        ~Remove() {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    } remove{t};
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::No, frame_);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8("取消"));
    EXPECT_TRUE(box.button(QDialogButtonBox::No)->text().startsWith(QString::fromUtf8("否")))
        << box.button(QDialogButtonBox::No)->text().toStdString();
}

// A Qt file dialog made after the program started reads Chinese through
// and through: its buttons and labels, the list's headings, a folder's
// type, a file's size and its date.
TEST_F(FirstStartQt, FileDialogsReadChinese) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QString::fromUtf8("招牌")));
    std::ofstream(dir.filePath("sign.txt").toStdString(), std::ios::binary) << std::string(5000, 'x');
    std::ofstream(dir.filePath("small.txt").toStdString(), std::ios::binary) << std::string(512, 'x');
    QFileDialog dlg(frame_, QString::fromUtf8("讀入檔案"), dir.path());
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setViewMode(QFileDialog::Detail);
    dlg.show();
    auto* tree = dlg.findChild<QTreeView*>("treeView");
    ASSERT_NE(tree, nullptr);
    QAbstractItemModel* m = tree->model();
    QElapsedTimer t;
    t.start();
    while (m->rowCount(tree->rootIndex()) < 3 && t.elapsed() < 10000) QApplication::processEvents();
    ASSERT_EQ(m->rowCount(tree->rootIndex()), 3);
    std::vector<QString> heads;
    for (int c = 0; c < 4; ++c) heads.push_back(m->headerData(c, Qt::Horizontal).toString());
    EXPECT_EQ(heads, (std::vector<QString>{QString::fromUtf8("名稱"), QString::fromUtf8("大小"),
                                           QString::fromUtf8("型態"), QString::fromUtf8("修改日期")}));
    std::map<QString, std::vector<QString>> rows;
    for (int r = 0; r < 3; ++r) {
        std::vector<QString> cells;
        for (int c = 0; c < 4; ++c) cells.push_back(m->index(r, c, tree->rootIndex()).data().toString());
        rows[cells[0]] = cells;
    }
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
    EXPECT_EQ(rows[QString::fromUtf8("招牌")][2], QString::fromUtf8("資料夾"));
    EXPECT_EQ(rows["sign.txt"][1], QString::fromUtf8("4.88 KB"));
    EXPECT_EQ(rows["small.txt"][1], QString::fromUtf8("512 位元組"));
    for (const auto& [name, cells] : rows) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(cells[3].startsWith(today)) << cells[3].toStdString();
        // No word of a Latin language anywhere in the row: sizes, types
        // and dates alike.
        for (int c = 1; c < 4; ++c)
            for (const char* word : {"Folder", "KiB", "bytes", "File", "Jan", "Dec", "AM", "PM", "document"})
                EXPECT_FALSE(cells[c].contains(QLatin1String(word))) << cells[c].toStdString();
    }
    std::vector<QString> buttons;
    for (auto* b : dlg.findChildren<QPushButton*>()) buttons.push_back(b->text());
    EXPECT_NE(std::find(buttons.begin(), buttons.end(), QString::fromUtf8("取消")), buttons.end());
    auto* look_in = dlg.findChild<QLabel*>("lookInLabel");
    ASSERT_NE(look_in, nullptr);
    EXPECT_EQ(look_in->text(), QString::fromUtf8("尋找於："));
}
