#include "numbering.h"

namespace numbering {

TField *PrepareMaxQuery(TQuery &query) {
  query.ReadOnlyStatement = true;
  query.SQL().clear();
  query.SQL() << MaxStatement;
  query.SetParamValue(0, QVariant());
  return query.AddField(QStringLiteral("maxnro"), TFieldType::ftFloat);
}

int MaxNro(TQuery &query, TField &maxField, const QString &letter) {
  query.Close();
  query.SetParamValue(0, QVariant(letter));
  query.Open();
  return maxField.AsInteger();
}

std::optional<int> NumberForNewRow(TDataSetState state, const QString &nroText, const QString &letter,
                                   const std::function<int(const QString &letter)> &maxNro) {
  if (state != TDataSetState::dsInsert) return std::nullopt;
  if (!nroText.isEmpty() || letter.isEmpty()) return std::nullopt;
  return maxNro(letter) + 1;
}

} // namespace numbering
