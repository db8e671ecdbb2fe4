#pragma once

#include "core/json_util.h"
#include "widgets/screen_context.h"

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class BusyAction;
class CaptionedField;
class ErrorLine;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class Spinner;

// The body of the billing dialog: balance, the service's recharge hint, the recharge form,
// the user's requests and recent credit movements, as the billing endpoints give them.
class BillingPanel : public QWidget {
    Q_OBJECT

public:
    explicit BillingPanel(const ScreenContext& context, QWidget* parent = nullptr);
    Q_DISABLE_COPY(BillingPanel)

private:
    QCoro::Task<> load();
    QCoro::Task<> submitRecharge();
    void refresh();
    // One line of a list, taken from the answer when it comes (no wire JSON in the view).
    struct Line {
        QString title;
        QString detail;  // second line, may be empty
        QString figure;  // amount at the right, may be empty
        bool negative;
    };
    static QList<Line> requestLines(const Json& items);
    static QList<Line> transactionLines(const Json& items);
    void fillList(QVBoxLayout* list, const QList<Line>& lines, const QString& emptyText);

    ScreenContext m_context;
    std::optional<double> m_credits;
    QString m_rechargeHint;
    bool m_loading = true;
    bool m_loadedOnce = false;
    QList<Line> m_transactions;
    QList<Line> m_requests;
    int m_listsVersion = 0;
    int m_shownLists = -1;
    std::optional<QString> m_error;

    Spinner* m_spinner = nullptr;
    QWidget* m_content = nullptr;
    QLabel* m_creditsLabel = nullptr;
    QLabel* m_hintLabel = nullptr;
    ErrorLine* m_errorLine = nullptr;
    CaptionedField* m_creditsField = nullptr;
    CaptionedField* m_amountField = nullptr;
    CaptionedField* m_referenceField = nullptr;
    CaptionedField* m_noteField = nullptr;
    BusyAction* m_reload = nullptr;
    BusyAction* m_submit = nullptr;
    QVBoxLayout* m_requestList = nullptr;
    QVBoxLayout* m_transactionList = nullptr;
};
