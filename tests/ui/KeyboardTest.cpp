// The window from the keyboard: Tab walks each page in reading order and leaves no control it
// cannot reach again, and the menu key opens "列表菜单" on the list view.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QTableView>

#include "WindowTesting.h"
#include "ui/ItemListModel.h"
#include "ui/NavBar.h"

namespace tessavo {
namespace {

using test::WindowTest;

QString accessibleName(QWidget* w) {
  if (!w) return QStringLiteral("<none>");
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  const QString name = a ? a->text(QAccessible::Name) : QString();
  return name.isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : name;
}

void press(QWidget* to, Qt::Key key) {
  QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(to, &event);
  QCoreApplication::processEvents();
}

// Presses Tab from `start` until the focus is back on it, and names each control it stops on
// (a control that keeps the focus over several presses, as a page stepping through its links,
// is named once). Stops early when the focus never comes back.
QStringList tabChain(QWidget* start, int presses = 80) {
  start->setFocus(Qt::TabFocusReason);
  QCoreApplication::processEvents();
  QStringList names{accessibleName(QApplication::focusWidget())};
  QWidget* last = QApplication::focusWidget();
  for (int i = 0; i < presses && last; ++i) {
    press(last, Qt::Key_Tab);
    QWidget* now = QApplication::focusWidget();
    if (now == start) return names;
    if (now != last) names << accessibleName(now);
    last = now;
  }
  names << QStringLiteral("<stuck>");
  return names;
}

class KeyboardTest : public WindowTest {
 protected:
  MainWindow& shownWindow() {
    MainWindow& w = makeWindow();
    w.show();
    QApplication::setActiveWindow(&w);
    QCoreApplication::processEvents();
    return w;
  }
};

TEST_F(KeyboardTest, TabWalksEachPageFromTheNavBarAndBack) {
  struct Case {
    int navItem;
    QStringList chain;  // from the NavBar round to it again
  };
  const Case cases[] = {
      {1, {"导航栏", "开始", "联系我们", "主页", "刷新", "网页"}},
      {2,
       {"导航栏", "商品地址", "添加到列表", "保存路径", "更改", "宝贝列表", "删除", "清空",
        "导入列表", "导出列表", "生成数据包", "操作记录"}},
      {5,
       {"导航栏", "宝贝采集设置", "宝贝采集设置", "宝贝页面（无需密钥）", "导入浏览器 Cookie…",
        "接口", "开放平台密钥", "添加密钥",
        "下载描述图片",
        "描述图片下载失败处理方式：", "生成阿里巴巴商机助理数据包", "价格倍数", "价格加数",
        "标题前缀", "标题后缀", "标题替换", "添加替换", "删除替换", "上移", "下移",
        "标题截断到 60 字节（30 个汉字）", "保存配置"}},
      {6, {"导航栏", "主页", "刷新", "网页"}},
  };
  MainWindow& w = shownWindow();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.navItem);
    w.activateNavItem(c.navItem);
    QCoreApplication::processEvents();
    EXPECT_EQ(tabChain(w.navBar()), c.chain);
  }
}

// With rows in it the list still hands Tab on (it used to walk its cells and wrap round, keeping
// the focus for good); the arrows move within it.
TEST_F(KeyboardTest, TabLeavesAListWithRowsAndArrowsMoveWithinIt) {
  MainWindow& w = shownWindow();
  w.activateNavItem(2);
  for (const char* t : {"甲", "乙", "丙"}) w.itemList().appendItem({t, "", "http://x/", "1"});
  w.settle();
  QTableView* view = w.listView();
  view->setFocus(Qt::TabFocusReason);
  view->selectionModel()->setCurrentIndex(
      w.listModel()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  press(view, Qt::Key_Down);
  EXPECT_EQ(w.itemList().currentRow(), 1);
  EXPECT_EQ(QApplication::focusWidget(), view);
  press(view, Qt::Key_Tab);
  EXPECT_EQ(accessibleName(QApplication::focusWidget()), "删除");
  QKeyEvent back(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
  QApplication::sendEvent(QApplication::focusWidget(), &back);
  EXPECT_EQ(QApplication::focusWidget(), view);
  QApplication::sendEvent(view, &back);
  EXPECT_EQ(accessibleName(QApplication::focusWidget()), "更改");
}

TEST_F(KeyboardTest, MenuKeyOpensTheListMenuUnderTheCurrentRowOnce) {
  MainWindow& w = shownWindow();
  w.activateNavItem(2);
  for (const char* t : {"甲", "乙", "丙"}) w.itemList().appendItem({t, "", "http://x/", "1"});
  w.settle();
  QTableView* view = w.listView();
  view->setFocus();
  view->selectionModel()->setCurrentIndex(
      w.listModel()->index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  const QPoint underRow =
      view->viewport()->mapToGlobal(view->visualRect(w.listModel()->index(1, 0)).bottomLeft());
  const QStringList entries = {"导出宝贝列表", "用IE打开宝贝链接", "用EXCEL打开宝贝列表", "-",
                               "复制宝贝地址", "复制宝贝名称",     "删除选中宝贝",        "-"};
  const auto menusShown = [] { return DialogSeam::shown().count(QStringLiteral("列表菜单")); };

  struct Case {
    const char* name;
    std::function<void()> send;
  };
  const Case cases[] = {
      {"the menu key alone", [&] { press(view, Qt::Key_Menu); }},
      {"a context menu event from the keyboard",
       [&] {
         QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(), QPoint());
         QApplication::sendEvent(view, &event);
       }},
      {"the event and then the key press, as X11 sends them",
       [&] {
         QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(), QPoint());
         QApplication::sendEvent(view, &event);
         press(view, Qt::Key_Menu);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = menusShown();
    DialogSeam::lastMenuEntries().clear();
    c.send();
    EXPECT_EQ(menusShown(), before + 1);
    EXPECT_EQ(DialogSeam::lastMenuEntries(), entries);
    EXPECT_EQ(DialogSeam::lastMenuPosition(), underRow);
  }
  // The entry chosen acts on the current row.
  DialogSeam::setNextMenuChoice(QStringLiteral("复制宝贝名称"));
  press(view, Qt::Key_Menu);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "乙");
  // Other keys still reach the view: Down moves the current row.
  press(view, Qt::Key_Down);
  EXPECT_EQ(w.itemList().currentRow(), 2);
}

}  // namespace
}  // namespace tessavo
