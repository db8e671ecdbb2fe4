#pragma once

#include "core/json_util.h"

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class ProviderContainer;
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
    explicit BillingPanel(ProviderContainer& container, QWidget* parent = nullptr);
    Q_DISABLE_COPY(BillingPanel)

private:
    QCoro::Task<> load();
    QCoro::Task<> submitRecharge();
    void refresh();
    void fillList(QVBoxLayout* list, const Json& items, bool requests);

    ProviderContainer& m_container;
    std::optional<double> m_credits;
    QString m_rechargeHint;
    bool m_loading = true;
    Json m_transactions = Json::array();
    Json m_requests = Json::array();
    std::optional<QString> m_error;

    Spinner* m_spinner = nullptr;
    QWidget* m_content = nullptr;
    QLabel* m_creditsLabel = nullptr;
    QLabel* m_hintLabel = nullptr;
    QLabel* m_errorLabel = nullptr;
    QLineEdit* m_creditsField = nullptr;
    QLineEdit* m_amountField = nullptr;
    QLineEdit* m_referenceField = nullptr;
    QLineEdit* m_noteField = nullptr;
    QVBoxLayout* m_requestList = nullptr;
    QVBoxLayout* m_transactionList = nullptr;
};
