/*
 * Drives the employee list page as a user would: sign up a company, open the list from the
 * employees page, then select, delete and scroll with real widget events. The tests compare what
 * the table shows with what the service holds, and read the recorded dialogs to see which
 * questions and errors came up. Service calls can be held back or pointed at a closed address,
 * which shows what the page keeps when an answer is late, refused or never comes.
 */
#include <QHeaderView>
#include <QScrollBar>
#include <QTreeWidget>

#include "employees_fixture.h"

using namespace stavora;
using namespace stavora::test;

namespace {

// Holds one running app and the record of the company signed up in it. A test calls corporate_with
// first, then open_list, and only then the row helpers, since the table is filled by opening the
// list.
struct EmployeeListTest : ::testing::Test {
    EmployeesApp app;
    UserRecord record;

    // Signs up with `seats` seats and `employees` logins, and stands on the employees page.
    void corporate_with(long long seats, int employees) {
        record = app.sign_up(seats);
        app.add_employees(employees);
        // The page must have the record before the list is opened, because the list is fetched for
        // the account in it. The record is shared, not copied: a later test changes its address
        // here and the next opening uses the new one.
        app.page().update_user_data(record);
        app.window->show_frame(PageKind::MyEmployees);
    }
    void open_list() { app.click(app.page().employee_list_button()); }
    QTreeWidget& tree() { return *app.list().tree(); }
    // Reads the table itself, in display order, as pairs of login address and company address. It
    // can differ from employee_data() or from the service, so the tests check those separately.
    std::vector<std::pair<std::string, std::string>> rows() {
        std::vector<std::pair<std::string, std::string>> out;
        for (int i = 0; i < tree().topLevelItemCount(); ++i)
            out.emplace_back(tree().topLevelItem(i)->text(0).toStdString(),
                             tree().topLevelItem(i)->text(1).toStdString());
        return out;
    }
    void select_row(int i) {
        QTreeWidgetItem* item = tree().topLevelItem(i);
        // The row has to be in view first: the click is aimed at its rectangle in viewport
        // coordinates, and for a row scrolled away that point would lie outside the viewport.
        tree().scrollToItem(item);
        const QRect r = tree().visualItemRect(item);
        QTest::mouseClick(tree().viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    }
    void click_delete() { app.click(app.list().delete_button()); }
};

}  // namespace

TEST_F(EmployeeListTest, IsBuiltAsLaidOutWithAnEmptyTableAndNoCall) {
    EmployeeList& l = app.list();
    EXPECT_EQ(l.asset_folder(), "employeeassets/frame0");
    ui::Canvas& c = *l.canvas();
    ASSERT_EQ(c.items().size(), 2u);
    EXPECT_EQ(c.bounds(c.items()[0]).center(), QPointF(687, 196));
    EXPECT_EQ(c.bounds(c.items()[1]).center(), QPointF(147, 372));

    // The table and its scroll bar share the area, the bar at the right edge.
    QTreeWidget& t = *l.tree();
    QScrollBar& bar = *l.scrollbar();
    EXPECT_EQ(t.geometry().united(bar.geometry()), QRect(440, 300, 600, 280));
    // QRect::right() is the last pixel inside, so an area from 440 that is 600 wide ends at 440 +
    // 600 - 1 = 1039. For the same reason the next check adds 1 to find the column where the bar
    // must begin.
    EXPECT_EQ(bar.geometry().right(), 1039);
    EXPECT_EQ(t.geometry().right() + 1, bar.geometry().left());
    EXPECT_EQ(bar.orientation(), Qt::Vertical);
    EXPECT_EQ(t.columnCount(), 2);
    EXPECT_EQ(t.headerItem()->text(0), "Email");
    EXPECT_EQ(t.headerItem()->text(1), "Corporate Email");
    EXPECT_FALSE(t.rootIsDecorated());
    EXPECT_EQ(t.selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(t.topLevelItemCount(), 0);

    struct Button {
        ui::RoundedButton* button;
        const char* text;
        QPoint at;
        const char* face;
        const char* hover;
        // Delete starts disabled because no row is selected; Return can be used at once.
        bool enabled;
    } buttons[] = {{l.delete_button(), "Delete User", {540, 600}, "#781919", "#B81616", false},
                   {l.return_button(), "Return", {800, 600}, "#327213", "#59B12E", true}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.text);
        EXPECT_EQ(b.button->text(), b.text);
        EXPECT_EQ(b.button->geometry(),
                  QRect(b.at, QSize(ui::kDefaultButtonWidth, ui::kDefaultButtonHeight)));
        EXPECT_EQ(b.button->style_of().face, QColor(b.face));
        EXPECT_EQ(b.button->style_of().hover, QColor(b.hover));
        EXPECT_EQ(b.button->style_of().surround, QColor("black"));
        EXPECT_EQ(b.button->style_of().font.pixelSize(), 14);
        EXPECT_EQ(b.button->style_of().font.weight(), QFont::Bold);
        EXPECT_EQ(b.button->isEnabled(), b.enabled);
    }
    // Building the page must not contact the service; rows are fetched only when the list is
    // opened.
    EXPECT_EQ(app.http.calls, 0);
    EXPECT_TRUE(l.employee_data().empty());
}

TEST_F(EmployeeListTest, ACorporateAccountWithoutEmployeesShowsTheHeadingsOnly) {
    corporate_with(5, 0);
    open_list();
    EXPECT_EQ(app.window->current_page(), PageKind::EmployeeList);
    EXPECT_EQ(app.list().user_data(), record);
    EXPECT_EQ(tree().topLevelItemCount(), 0);
    EXPECT_FALSE(tree().isHeaderHidden());
    EXPECT_FALSE(app.list().delete_button()->isEnabled());
    // An empty list is a valid answer, so the page opens without any box.
    EXPECT_EQ(app.dialogs.count(), 0u);
}

TEST_F(EmployeeListTest, ListsSelectsAndDeletesOneLoginAfterTheQuestion) {
    corporate_with(10, 3);
    open_list();
    using Rows = std::vector<std::pair<std::string, std::string>>;
    const std::string corp = app.corporate;
    EXPECT_EQ(rows(), (Rows{{EmployeesApp::employee(1), corp},
                            {EmployeesApp::employee(2), corp},
                            {EmployeesApp::employee(3), corp}}));
    EXPECT_EQ(app.list().employee_data().size(), 3u);
    EXPECT_FALSE(app.list().delete_button()->isEnabled());

    // Index 1 is the second row, emp2, which is the address the question must name.
    select_row(1);
    ASSERT_TRUE(app.list().delete_button()->isEnabled());

    // Cancel changes nothing.
    app.dialogs.answer_next(false);
    click_delete();
    ASSERT_EQ(app.dialogs.count(), 1u);
    EXPECT_EQ(app.dialogs.last().kind, "ok_cancel");
    EXPECT_EQ(app.dialogs.last().title, "Delete User");
    EXPECT_EQ(app.dialogs.last().text, "Are you sure you want to delete user emp2@example.com?");
    EXPECT_EQ(rows().size(), 3u);
    EXPECT_TRUE(app.list().delete_button()->isEnabled());
    // Asks the service directly, so a row kept only on screen would not pass.
    EXPECT_EQ(app.client->get_employee_data(corp).value().size(), 3u);

    // OK deletes it: the row goes, the button waits for another selection.
    app.dialogs.answer_next(true);
    click_delete();
    EXPECT_EQ(app.dialogs.count(), 2u);
    EXPECT_EQ(rows(), (Rows{{EmployeesApp::employee(1), corp}, {EmployeesApp::employee(3), corp}}));
    // The selection must not slide on to the neighbouring row, or a second click on Delete would
    // aim at a login the user never chose.
    EXPECT_TRUE(tree().selectedItems().isEmpty());
    EXPECT_FALSE(app.list().delete_button()->isEnabled());
    EXPECT_EQ(app.list().employee_data().size(), 2u);
    const auto left = app.client->get_employee_data(corp).value();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0]["email"], EmployeesApp::employee(1));
    EXPECT_EQ(left[1]["email"], EmployeesApp::employee(3));
    // The employees page counts the deletion at once.
    EXPECT_EQ(app.active(), "2");
    // Of 10 seats, 2 logins remain, which leaves 8 free.
    EXPECT_EQ(app.available(), "8");

    select_row(0);
    EXPECT_TRUE(app.list().delete_button()->isEnabled());
    click_delete();
    EXPECT_EQ(rows(), (Rows{{EmployeesApp::employee(3), corp}}));
}

// A deletion whose answer is held: its button is disabled and the row stays until the answer
// lands; back to the employees page before it, the answer is dropped and the row was not told.
TEST_F(EmployeeListTest, ADeletionThatWaitsDisablesItsButtonUntilItLands) {
    corporate_with(10, 3);
    app.window->show();
    // The second pass works on what the first left. Staying: 3 rows become 2. Leaving: the list is
    // reopened with 2 rows and still shows 2 afterwards, while the service holds 1.
    for (bool leave : {false, true}) {
        SCOPED_TRACE(leave ? "left" : "stayed");
        open_list();
        const std::size_t before = rows().size();
        select_row(0);
        // Drops the boxes of the previous pass so that the count below covers this one only.
        app.dialogs.clear();
        app.dialogs.answer_next(true);
        app.calls.hold = true;
        click_delete();
        // The question is already answered and the call is waiting, so the checks up to
        // run_pending see the page in between.
        ASSERT_EQ(app.calls.pending(), 1);
        EXPECT_FALSE(app.list().delete_button()->isEnabled());
        EXPECT_EQ(rows().size(), before);
        if (leave) app.window->show_frame(PageKind::MyEmployees);
        app.calls.run_pending();
        app.calls.hold = false;
        EXPECT_EQ(app.dialogs.count(), 1u);  // the question only
        // After leaving, the late answer must not touch the table, so it keeps a row whose login
        // is gone until the list is opened again.
        EXPECT_EQ(rows().size(), leave ? before : before - 1);
        EXPECT_EQ(app.client->get_employee_data(app.corporate).value().size(), before - 1);
    }
}

TEST_F(EmployeeListTest, ARefusedDeletionKeepsTheRowAndReopeningFetchesAnew) {
    corporate_with(10, 3);
    open_list();
    select_row(0);
    // Deleted elsewhere meanwhile: the service refuses.
    ASSERT_TRUE(app.client->delete_employee(EmployeesApp::employee(1), app.corporate));
    // No answer was set for the question; it counts as OK, so the call is made and refused.
    click_delete();
    ASSERT_EQ(app.dialogs.count(), 2u);
    EXPECT_EQ(app.dialogs.last().kind, "error");
    EXPECT_EQ(app.dialogs.last().title, "Error");
    EXPECT_EQ(app.dialogs.last().text, "Failed to delete user");
    // The page removes a row only on a successful answer. Here it goes on showing a login that the
    // service no longer has, until the list is fetched again.
    EXPECT_EQ(rows().size(), 3u);
    EXPECT_TRUE(app.list().delete_button()->isEnabled());

    app.click(app.list().return_button());
    EXPECT_EQ(app.window->current_page(), PageKind::MyEmployees);
    open_list();
    EXPECT_EQ(app.window->current_page(), PageKind::EmployeeList);
    // Reopening replaces the rows with the service's present list, so emp1 is gone, and it clears
    // the old selection.
    EXPECT_EQ(rows().size(), 2u);
    EXPECT_EQ(rows()[0].first, EmployeesApp::employee(2));
    EXPECT_FALSE(app.list().delete_button()->isEnabled());
}

TEST_F(EmployeeListTest, AFailedConnectionEndsTheActionWithTheConnectionBox) {
    corporate_with(10, 2);
    open_list();
    app.click(app.list().return_button());
    // Selected while the service still answers. The selection has to outlast the failed opening
    // below, or Delete would be disabled and the second half would test nothing.
    select_row(0);

    app.use_service(closed_service_url());
    // Collects standard error from here on, for the two checks at the end that each failure is
    // logged with the action it ended.
    CaptureStderr err;
    // Opening: the employees page stays on top.
    open_list();
    EXPECT_EQ(app.window->current_page(), PageKind::MyEmployees);
    ASSERT_EQ(app.dialogs.count(), 1u);
    EXPECT_EQ(app.dialogs.last().title, "Connection Error");
    // Deleting: the row and the button stay.
    app.window->show_frame(PageKind::EmployeeList);
    click_delete();
    // One box from the failed opening plus two from the deletion makes three, so the question is
    // at index 1.
    ASSERT_EQ(app.dialogs.count(), 3u);  // the question, then the connection box
    EXPECT_EQ(app.dialogs.boxes()[1].kind, "ok_cancel");
    EXPECT_EQ(app.dialogs.last().title, "Connection Error");
    EXPECT_EQ(rows().size(), 2u);
    EXPECT_TRUE(app.list().delete_button()->isEnabled());
    EXPECT_NE(err.text().find("Opening the employee list"), std::string::npos) << err.text();
    EXPECT_NE(err.text().find("deleting emp1@example.com"), std::string::npos) << err.text();
}

TEST_F(EmployeeListTest, TheScrollBarBesideTheTableScrollsIt) {
    corporate_with(30, 30);
    app.window->show();
    open_list();
    ASSERT_EQ(tree().topLevelItemCount(), 30);
    QScrollBar& bar = *app.list().scrollbar();
    // Lets the pending layout run, since the range of the bar is only known once the rows are laid
    // out.
    QCoreApplication::processEvents();
    // Without something to scroll, the checks below would pass or fail for the wrong reason.
    ASSERT_GT(bar.maximum(), 0);
    EXPECT_EQ(bar.maximum(), tree().verticalScrollBar()->maximum());
    bar.setValue(bar.maximum());
    EXPECT_EQ(tree().verticalScrollBar()->value(), bar.maximum());
    // The last row is in view, the first is not.
    const QRect view = tree().viewport()->rect();
    EXPECT_TRUE(view.intersects(tree().visualItemRect(tree().topLevelItem(29))));
    EXPECT_FALSE(view.intersects(tree().visualItemRect(tree().topLevelItem(0))));
    // Scrolling the table (wheel, keys) moves the bar too.
    tree().verticalScrollBar()->setValue(0);
    // The link works both ways; a bar that only drove the table would still stand at its maximum
    // here.
    EXPECT_EQ(bar.value(), 0);
}

TEST_F(EmployeeListTest, ARecordWithoutAnAddressGivesAnEmptyListWithoutACall) {
    corporate_with(10, 2);
    open_list();
    ASSERT_EQ(rows().size(), 2u);
    // Signing up and the first opening made calls of their own; only those after this point
    // matter.
    app.http.calls = 0;
    UserRecord none = make_record();
    (*none)["first_name"] = "Cora";
    // Called directly with a record that has no email. The two rows from before must go as well,
    // or the page would show another account's logins.
    show_employee_list(*app.window, none);
    EXPECT_EQ(app.http.calls, 0);
    EXPECT_EQ(tree().topLevelItemCount(), 0);
    EXPECT_EQ(app.window->current_page(), PageKind::EmployeeList);
}

// Both pages as a signed-in corporate user sees them; STAVORA_RENDER_DIR keeps the PNGs.
TEST_F(EmployeeListTest, RendersBothPagesWithACorporateRecordAndEmployees) {
    corporate_with(10, 4);
    app.page().entry_1()->setText("new.hire@example.com");
    app.page().entry_2()->setText("secret");
    app.window->show();
    QCoreApplication::processEvents();
    const QImage employees = app.window->grab().toImage();
    open_list();
    select_row(1);
    QCoreApplication::processEvents();
    const QImage list = app.window->grab().toImage();
    ASSERT_EQ(employees.size(), QSize(1146, 744));
    ASSERT_EQ(list.size(), QSize(1146, 744));
    // The two pages differ, and the list shows its table over the black canvas.
    EXPECT_NE(employees, list);
    // The point (700, 450) lies inside the table's area, x 440 to 1039 and y 300 to 579, so black
    // there would mean the table was not drawn.
    EXPECT_NE(list.pixelColor(700, 450), QColor(Qt::black));
    if (const char* dir = std::getenv("STAVORA_RENDER_DIR")) {
        employees.save(QString(dir) + "/MyEmployees.png");
        list.save(QString(dir) + "/EmployeeList.png");
    }
}

TEST_F(EmployeeListTest, ARefusedListIsAnErrorNotAnEmptyTable) {
    corporate_with(10, 2);
    open_list();
    app.click(app.list().return_button());
    ASSERT_EQ(rows().size(), 2u);
    // A list the service will not give this session (another account's).
    (*record)["email"] = "someone.else@example.com";
    app.dialogs.clear();
    open_list();
    ASSERT_EQ(app.dialogs.count(), 1u);
    EXPECT_EQ(app.dialogs.last().title, "Error");
    EXPECT_EQ(app.dialogs.last().text, "Not authorised for this account");
    EXPECT_EQ(app.window->current_page(), PageKind::MyEmployees);
    // The rows of the last successful opening stay, because a refused fetch neither clears the
    // table nor changes the page.
    EXPECT_EQ(rows().size(), 2u);
}

// A company larger than a page: the first page comes with the list, the next ones as the
// table is scrolled to its end, by the bar beside it and by the keyboard, each row once.
TEST_F(EmployeeListTest, PagesAreFetchedAsTheTableIsScrolledToItsEnd) {
    // Two full pages and a part of a third, so the last fetch returns fewer rows than a page
    // holds.
    const long long n = 2 * EmployeeList::kPageSize + 30;
    record = app.sign_up(n);
    // The logins go straight into the service's store, numbered from 1, which the order check at
    // the end relies on.
    auto& store = app.svc.store();
    for (int i = 1; i <= n; ++i)
        ASSERT_EQ(store.create_employee(app.corporate, EmployeesApp::employee(i), "h", 0),
                  server::AccountStore::EmployeeResult::created);
    app.page().update_user_data(record);
    app.window->show_frame(PageKind::MyEmployees);
    app.window->show();
    open_list();
    const int page = static_cast<int>(EmployeeList::kPageSize);
    ASSERT_EQ(tree().topLevelItemCount(), page);
    EXPECT_TRUE(app.list().has_more());
    QCoreApplication::processEvents();

    // Halfway down nothing more is fetched; at the end the next page is.
    QScrollBar& bar = *app.list().scrollbar();
    bar.setValue(bar.maximum() / 2);
    EXPECT_EQ(tree().topLevelItemCount(), page);
    // Reaching the maximum triggers the fetch, and the new rows are there when setValue returns.
    // They also raise the maximum, so the bar is no longer at the end.
    bar.setValue(bar.maximum());
    EXPECT_EQ(tree().topLevelItemCount(), 2 * page);

    // The keyboard: End goes to the last row, which brings the last page.
    tree().setFocus();
    tree().setCurrentItem(tree().topLevelItem(0));
    QTest::keyClick(&tree(), Qt::Key_End);
    QCoreApplication::processEvents();
    EXPECT_EQ(tree().topLevelItemCount(), n);
    EXPECT_FALSE(app.list().has_more());
    // With everything loaded, reaching the end again must add nothing.
    QTest::keyClick(&tree(), Qt::Key_End);
    EXPECT_EQ(tree().topLevelItemCount(), n);

    const auto shown = rows();
    // Row i must hold employee i + 1 across the page borders too, so a row skipped or fetched
    // twice there would shift all later ones and fail.
    for (int i = 0; i < n; ++i) EXPECT_EQ(shown[i].first, EmployeesApp::employee(i + 1)) << i;
    EXPECT_EQ(app.list().employee_data().size(), static_cast<std::size_t>(n));
}
