// The window through the accessibility tree, as a screen reader (or an outside tester) sees it:
// every control has a name, and the names and roles are the ones users hear.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextEdit>
#include <algorithm>
#include <map>

#include "WindowTesting.h"
#include "ui/ConfigPage.h"
#include "ui/NavBar.h"

namespace tessavo {
namespace {

using test::WindowTest;

// The role and state of one accessibility node. The multimap keys it by its accessible name, and
// several nodes may share one name.
struct Node {
  QAccessible::Role role;
  QAccessible::State state;
};

// Visits the tree depth first and records every node, unnamed ones included under an empty key.
// Null children are skipped, and recursion stops below depth 40, so a cyclic or very deep tree
// still ends.
void walk(QAccessibleInterface* node, std::multimap<QString, Node>& out, int depth = 0) {
  if (!node || depth > 40) return;
  out.insert({node->text(QAccessible::Name), {node->role(), node->state()}});
  for (int i = 0; i < node->childCount(); ++i) walk(node->child(i), out, depth + 1);
}

// A snapshot of the window's tree as it stands now. It is taken again after each page switch,
// because the nodes differ from page to page.
std::multimap<QString, Node> tree(QWidget& w) {
  std::multimap<QString, Node> out;
  walk(QAccessible::queryAccessibleInterface(&w), out);
  return out;
}

TEST_F(WindowTest, AccessibleTreeNamesEveryControl) {
  MainWindow& w = makeWindow();
  w.show();
  struct Expect {
    int navItem;  // the page shown while looking
    const char* name;
    QAccessible::Role role;
  } table[] = {
      {2, "Tessavo V2.06", QAccessible::Window},
      {2, "商品地址", QAccessible::EditableText},
      {2, "保存路径", QAccessible::EditableText},
      {2, "操作记录", QAccessible::EditableText},
      {2, "宝贝列表", QAccessible::Table},
      {2, "宝贝数：", QAccessible::StaticText},
      {2, "添加到列表", QAccessible::Button},
      {2, "更改", QAccessible::Button},
      {2, "删除", QAccessible::Button},
      {2, "清空", QAccessible::Button},
      {2, "导入列表", QAccessible::Button},
      {2, "导出列表", QAccessible::Button},
      {2, "生成数据包", QAccessible::Button},
      {2, "暂停", QAccessible::Button},
      {2, "停止", QAccessible::Button},
      {2, "复制完成", QAccessible::Button},
      {2, "示例店铺地址", QAccessible::Button},
      {5, "下载描述图片", QAccessible::CheckBox},
      {5, "只下载淘宝空间图片", QAccessible::CheckBox},
      {5, "生成阿里巴巴商机助理数据包", QAccessible::RadioButton},
      {5, "生成淘宝助理5.X数据", QAccessible::RadioButton},
      {5, "描述图片下载失败处理方式：", QAccessible::ComboBox},
      {5, "保存配置", QAccessible::Button},
  };
  // Each row first switches to its page and then reads the tree again, so a control is only found
  // on the page that shows it.
  for (const Expect& e : table) {
    w.activateNavItem(e.navItem);
    const auto nodes = tree(w);
    const auto [first, last] = nodes.equal_range(QString::fromUtf8(e.name));
    ASSERT_NE(first, last) << e.name;
    // A name can belong to more than one node, so the role only has to match one of the nodes with
    // that name.
    EXPECT_TRUE(std::any_of(first, last, [&](const auto& n) { return n.second.role == e.role; }))
        << e.name << " role " << first->second.role;
  }
  // The run's controls are disabled while no run goes on, and the tree says so.
  w.activateNavItem(2);
  const auto nodes = tree(w);
  // The state is read from the first node carrying the name; the table loop above already asserted
  // that both names are present.
  EXPECT_TRUE(nodes.find("停止")->second.state.disabled);
  EXPECT_FALSE(nodes.find("生成数据包")->second.state.disabled);

  // Whatever takes the focus has a name: buttons, boxes, lists, texts.
  for (int item : {1, 2, 5, 6}) {
    w.activateNavItem(item);
    // findChildren also returns widgets of the pages not shown, so the isVisible check below
    // limits the test to the active page.
    for (QWidget* child : w.findChildren<QWidget*>()) {
      const bool control = qobject_cast<QAbstractButton*>(child) ||
                           qobject_cast<QLineEdit*>(child) || qobject_cast<QComboBox*>(child) ||
                           qobject_cast<QAbstractItemView*>(child) ||
                           qobject_cast<QPlainTextEdit*>(child) || qobject_cast<QTextEdit*>(child);
      if (!control || !child->isVisible()) continue;
      QAccessibleInterface* node = QAccessible::queryAccessibleInterface(child);
      ASSERT_NE(node, nullptr);
      EXPECT_FALSE(node->text(QAccessible::Name).isEmpty())
          << child->metaObject()->className() << " on page " << item;
    }
  }
}

TEST_F(WindowTest, NavBarItemsAreAccessibleChildren) {
  MainWindow& w = makeWindow();
  w.show();
  QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(w.navBar());
  ASSERT_NE(bar, nullptr);
  // There is one accessible child per caption, in the same order as kNavCaptions, indices 0 to 6.
  ASSERT_EQ(bar->childCount(), 7);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(bar->child(i)->text(QAccessible::Name), QString::fromUtf8(kNavCaptions[i]));
  }
}

TEST_F(WindowTest, TabOrderWalksTheCollectPageInReadingOrder) {
  MainWindow& w = makeWindow();
  w.show();
  w.activateNavItem(2);
  const QStringList expected = {"商品地址", "添加到列表", "保存路径", "更改",    "宝贝列表",
                                "删除",     "清空",       "导入列表", "导出列表"};
  QWidget* at = w.addressBox();
  QStringList seen;
  // Each name is recorded before moving on, so the first entry is the address box itself. The walk
  // then skips widgets without Tab focus, so the list matches what pressing Tab reaches.
  for (int i = 0; i < expected.size(); ++i) {
    seen << at->accessibleName();
    at = at->nextInFocusChain();
    while (at && (at->focusPolicy() & Qt::TabFocus) != Qt::TabFocus) at = at->nextInFocusChain();
    ASSERT_NE(at, nullptr);
  }
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace tessavo
