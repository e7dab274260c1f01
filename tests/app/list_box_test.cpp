#include "AppTestSupport.h"
#include "ListTestSupport.h"
#include "app/ListBox.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

namespace {

class ListBoxTest : public testing::Test {
protected:
    ListBoxTest()
    {
        list.resize(200, 300);
        list.show();
        list.SetTexts({QStringLiteral("a.xml"), QStringLiteral("b.xml"), QStringLiteral("c.xml")});
    }

    std::vector<bool> Marks() const { return list.SelectedRows(); }

    TListBox list;
};

TEST_F(ListBoxTest, NewTextsComeInOneResetWithNothingSelectedOrCurrent)
{
    SetCurrentRow(&list, 0, QItemSelectionModel::Select);
    SetCurrentRow(&list, 2, QItemSelectionModel::Select);
    ASSERT_EQ(Marks(), (std::vector<bool>{true, false, true}));
    QSignalSpy resets(list.model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserts(list.model(), &QAbstractItemModel::rowsInserted);

    list.SetTexts({QStringLiteral("x.xml"), QStringLiteral("y.xml")});

    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(inserts.count(), 0);
    EXPECT_EQ(ListNames(&list), (std::vector<std::string>{"x.xml", "y.xml"}));
    EXPECT_EQ(Marks(), (std::vector<bool>{false, false}));
    EXPECT_EQ(list.CurrentRow(), -1);
    // Rows outside the list read as nothing.
    EXPECT_EQ(list.Text(2), QString());
    EXPECT_EQ(list.Text(-1), QString());
    EXPECT_FALSE(list.IsSelected(2));

    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(Marks(), std::vector<bool>{});
}

// The selection as the operator makes it: runs, single rows and rows taken out again.
TEST_F(ListBoxTest, SelectedRowsMatchTheSelectionRowByRow)
{
    list.SetTexts({"0", "1", "2", "3", "4", "5"});
    list.selectAll();
    list.selectionModel()->select(list.model()->index(2, 0), QItemSelectionModel::Deselect);
    SetCurrentRow(&list, 4, QItemSelectionModel::Toggle);

    const std::vector<bool> marks = Marks();
    ASSERT_EQ(marks, (std::vector<bool>{true, true, false, true, false, true}));
    for (int row = 0; row < list.Count(); ++row)
        EXPECT_EQ(list.IsSelected(row), marks[static_cast<size_t>(row)]) << row;
}

TEST_F(ListBoxTest, LeftDoubleClicksAreReportedOnAnEntryAndBelowTheEntries)
{
    QSignalSpy clicks(&list, &TListBox::DblClick);

    MouseDoubleClick(&list, 1);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(list.CurrentRow(), 1);

    // Below the entries: reported too, and nothing stays current for the handler to act on.
    MouseDoubleClick(&list, -1);
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_EQ(list.CurrentRow(), -1);

    SetCurrentRow(&list, 0);
    const QPoint onEntry = list.visualRect(list.model()->index(0, 0)).center();
    QTest::mouseDClick(list.viewport(), Qt::RightButton, Qt::NoModifier, onEntry);
    QTest::mouseDClick(list.viewport(), Qt::RightButton, Qt::NoModifier, QPoint(100, 290));
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_EQ(list.CurrentRow(), 0);
}

}  // namespace

namespace {

TEST_F(ListBoxTest, AnEntryCutByANarrowListShowsItsWholeNameAsItsTip)
{
    const QString name = QStringLiteral("35261212345678000190550010000012341434640977-nfe.xml");
    list.resize(120, 300);
    list.SetTexts({name, QStringLiteral("b.xml")});
    for (int row : {0, 1})
        EXPECT_EQ(list.model()->index(row, 0).data(Qt::ToolTipRole).toString(), list.Text(row)) << row;
    EXPECT_GT(list.fontMetrics().horizontalAdvance(name), list.viewport()->width());
    // The list itself has no tip: hints show in the status bar only.
    EXPECT_TRUE(list.toolTip().isEmpty());
}

}  // namespace

namespace {

// Folders carry the style's folder icon and say so in their tip; the other rows get a blank icon of
// the same size so that the names line up, and a list without folders shows no icon at all. The
// text stays the name, which is what every action on an entry reads.
TEST_F(ListBoxTest, FoldersAreMarkedByTheirIconAndTip)
{
    list.SetTexts({QStringLiteral("lote 1"), QStringLiteral("a.xml"), QStringLiteral("b.xml")}, {true, false});
    const auto data = [&](int row, int role) { return list.model()->index(row, 0).data(role); };

    EXPECT_EQ(FolderNames(&list), std::vector<std::string> {"lote 1"});
    EXPECT_FALSE(list.IsFolder(3));
    EXPECT_FALSE(list.IsFolder(-1));
    EXPECT_EQ(ListNames(&list), (std::vector<std::string> {"lote 1", "a.xml", "b.xml"}));
    EXPECT_TRUE(ShowsFolderIcon(&list, 0));
    EXPECT_EQ(data(0, Qt::ToolTipRole).toString(), QStringLiteral("lote 1 (pasta)"));
    // The list asks every decoration at one size, and each icon fills it: the names line up.
    const QSize asked = list.iconSize();
    ASSERT_TRUE(asked.isValid());
    EXPECT_EQ(data(0, Qt::DecorationRole).value<QIcon>().actualSize(asked), asked);
    for (int row : {1, 2}) {
        SCOPED_TRACE(row);
        EXPECT_FALSE(ShowsFolderIcon(&list, row));
        const QIcon icon = data(row, Qt::DecorationRole).value<QIcon>();
        const QImage blank = icon.pixmap(16).toImage();
        ASSERT_FALSE(blank.isNull());
        EXPECT_EQ(blank.pixelColor(8, 8).alpha(), 0);
        EXPECT_EQ(icon.actualSize(asked), asked);
        EXPECT_EQ(data(row, Qt::ToolTipRole).toString(), list.Text(row));
    }

    // New texts take their own marks.
    list.SetTexts({QStringLiteral("lote 1"), QStringLiteral("a.xml")});
    EXPECT_EQ(FolderNames(&list), std::vector<std::string> {});
    for (int row : {0, 1}) {
        EXPECT_FALSE(data(row, Qt::DecorationRole).isValid()) << row;
        EXPECT_EQ(data(row, Qt::ToolTipRole).toString(), list.Text(row)) << row;
    }
}

}  // namespace
