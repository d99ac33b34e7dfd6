// The editor shows the children's progress that the primer kept in the same folder.
#include "test_editor_fixture.h"

#include "progressview.h"
#include "resultsstore.h"

#include <QComboBox>
#include <QPushButton>

using namespace editortest;

TEST_F(EditorFixture, EdistyminenShowsTheResultsKeptInTheFolder) {
  {
    // The store lives only in this block, so it is gone before the editor opens and reads the same
    // file.
    results::TResultsStore store;
    ASSERT_TRUE(store.Open(tmp.path("tulokset.db")));
    // The id links both answers below to this child; the panel later shows the name and counts 2
    // answers.
    const qint64 aino = *store.AddChild(QStringLiteral("Aino"), QString());
    store.Record(results::NewResult(aino, results::Mode::Quiz, QStringLiteral("K"), QStringLiteral("t"), false, 800));
    store.Record(results::NewResult(aino, results::Mode::Quiz, QStringLiteral("K"), QStringLiteral("k"), true, 700));
  }
  Open();
  Click(form->ButtonEdistyminen);
  // An assertion, because the lines after it use the pointer.
  ASSERT_NE(form->ProgressWindow(), nullptr);
  EXPECT_TRUE(form->ProgressWindow()->isVisible());
  auto *panel = form->ProgressWindow()->findChild<TProgressPanel *>(QStringLiteral("PanelEdistyminen"));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->findChild<QComboBox *>(QStringLiteral("ComboBoxLapsi"))->currentText(), QStringLiteral("Aino"));
  EXPECT_EQ(panel->View()->Summary().QuizAnswers, 2);
  // "Sulje" closes the window; the next click opens a fresh one.
  panel->findChild<QPushButton *>(QStringLiteral("ButtonSulje"))->click();
  // The window may outlive the click until the event loop runs, hence a wait of up to two seconds
  // for the pointer to become null.
  EXPECT_TRUE(testsupport::waitFor([&] { return form->ProgressWindow() == nullptr; }, 2000));
  Click(form->ButtonEdistyminen);
  EXPECT_TRUE(form->ProgressWindow() && form->ProgressWindow()->isVisible());
}

// No results file is made here. The window must still open, with a summary of 0 answers and no
// error shown.
TEST_F(EditorFixture, EdistyminenWithoutAResultsFileSaysNothingIsKeptYet) {
  Open();
  Click(form->ButtonEdistyminen);
  auto *panel = form->ProgressWindow()->findChild<TProgressPanel *>(QStringLiteral("PanelEdistyminen"));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->View()->Summary().QuizAnswers, 0);
  EXPECT_TRUE(testsupport::takeErrors().isEmpty());
}
