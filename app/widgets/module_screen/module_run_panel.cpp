/*
 * Builds the run part of a screen once, then keeps it in step with the screen's state. build()
 * must come first, since show() and clearCards() use its widgets without a null test. show()
 * updates the fixed widgets, while the caller fills the box that clearCards() returns.
 */
#include "widgets/module_screen/module_run_panel.h"

#include "theme/corvanta_theme.h"
#include "widgets/module_screen/module_page.h"
#include "widgets/paragraph_label.h"
#include "widgets/stuck_job_actions.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

void ModuleRunPanel::build(QVBoxLayout* column, QObject* owner, ProgressBanner::Form form, Texts texts,
                           std::function<void()> onStart, std::function<void()> onCancelStuck)
{
    // The column must already be installed on a widget; otherwise this is null and the parts are
    // made without a parent.
    QWidget* page = column->parentWidget();
    m_texts = std::move(texts);
    m_start = ModulePage::startButton(m_texts.idle, page);
    QObject::connect(m_start, &QPushButton::clicked, owner, std::move(onStart));
    column->addWidget(m_start);

    m_banner = new ProgressBanner(form, page);
    column->addWidget(m_banner);
    m_stuck = new StuckJobActions(QString(), std::move(onCancelStuck), false, page);
    column->addWidget(m_stuck);
    m_noteLabel = new ParagraphLabel(page);
    CorvantaTheme::setTextRole(m_noteLabel, CorvantaTheme::TextRole::Muted);
    column->addWidget(m_noteLabel);

    m_resultsHeading = new QLabel(page);
    m_resultsHeading->setFont(CorvantaTheme::font(16, 800));
    column->addWidget(m_resultsHeading);
    m_resultsBox = new QVBoxLayout;
    m_resultsBox->setSpacing(12);
    column->addLayout(m_resultsBox);
    column->addStretch(1);
}

void ModuleRunPanel::show(bool busy, const std::optional<QString>& status, const std::optional<double>& progress,
                          const std::optional<QString>& error, const std::optional<QString>& note, int resultCount)
{
    m_start->setEnabled(!busy);
    m_start->setText(busy ? m_texts.busy : m_texts.idle);
    // A status that outlives its run keeps the banner up while idle.
    m_banner->setVisible(busy || status);
    m_banner->set(busy, status, progress);
    m_stuck->setVisible(error.has_value());
    m_stuck->set(error.value_or(QString()), busy);
    const bool showNote = resultCount == 0 && note && !note->isEmpty();
    m_noteLabel->setVisible(showNote);
    m_noteLabel->setText(showNote ? *note : QString());
}

QVBoxLayout* ModuleRunPanel::clearCards(int count, bool busy)
{
    // Read back by cardsStale(): after clearCards(2, true) this is false, so cardsStale(false,
    // false) is true and the cards are due again once the run ends.
    m_cardsEnabled = !busy;
    while (QLayoutItem* item = m_resultsBox->takeAt(0)) {
        if (QWidget* card = item->widget()) {
            // Deletion waits for the event loop, so the old card is hidden now to keep it from
            // showing among the new ones.
            card->hide();
            card->deleteLater();
        }
        // takeAt() hands over the layout item, which is separate from its widget and has to be
        // deleted here.
        delete item;
    }
    m_resultsHeading->setVisible(count > 0);
    m_resultsHeading->setText(QStringLiteral("生成结果（%1）").arg(count));
    return m_resultsBox;
}
