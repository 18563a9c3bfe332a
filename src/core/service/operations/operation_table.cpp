/*
 * Holds the callable operations as rows and runs them by name. Call finds the row, checks the JSON
 * arguments against its arity and hands them to its handler; failures come back as error results.
 * The Arg functions each read one argument and name its position when the type is wrong. Names are
 * unique, because Add refuses a second row with the same one.
 */
#include "core/service/operation_table.h"

#include <stdexcept>

#include <fmt/format.h>

namespace mv {

using nlohmann::json;

void OperationTable::Add(std::string name, size_t arity, Lane lane, Handler handler) {
  // A repeated name throws instead of returning an error. Without the test the second row would
  // sit unreachable, since find stops at the first match.
  if (find(name)) throw std::logic_error(fmt::format("operation {} registered twice", name));
  rows_.push_back(Row{std::move(name), arity, lane, std::move(handler)});
}

// The pointer refers into rows_, so it must not be kept across an Add, which may move the rows.
const OperationTable::Row* OperationTable::find(std::string_view name) const {
  for (const Row& row : rows_)
    if (row.name == name) return &row;
  return nullptr;
}

// An empty optional means an unknown name, which keeps it apart from an operation that takes 0
// arguments.
std::optional<size_t> OperationTable::Arity(std::string_view name) const {
  const Row* row = find(name);
  return row ? std::optional<size_t>(row->arity) : std::nullopt;
}

Lane OperationTable::LaneOf(std::string_view name) const {
  const Row* row = find(name);
  // An unknown name gets the quick lane and no error here; Call is what reports it as NotFound.
  return row ? row->lane : Lane::Quick;
}

Error UnknownOperationError(std::string_view name) {
  return Error(fmt::format("未知的操作：{}", name), ErrorCode::NotFound);
}

Result<json> OperationTable::Call(DownloaderService& svc, std::string_view name, const json& args) const {
  const Row* row = find(name);
  if (!row) return Fail(UnknownOperationError(name));
  // The array is required even for arity 0: [] is accepted there, null is not.
  if (!args.is_array()) return Fail(fmt::format("调用 {} 失败：参数必须是 JSON 数组", name), ErrorCode::Invalid);
  if (args.size() != row->arity)
    return Fail(fmt::format("调用 {} 失败：需要 {} 个参数，实际收到 {} 个", name, row->arity, args.size()),
                ErrorCode::Invalid);
  try {
    return row->handler(svc, args);
  } catch (const std::exception& e) {
    // A library exception must never cross the bridge as a crash.
    return Fail(fmt::format("调用 {} 失败：内部错误：{}", name, e.what()));
  } catch (...) {
    return Fail(fmt::format("调用 {} 失败：内部错误：未知异常", name));
  }
}

std::vector<std::string> OperationTable::Names() const {
  std::vector<std::string> names;
  names.reserve(rows_.size());
  for (const Row& row : rows_) names.push_back(row.name);
  return names;
}

// Positions in the messages count from 1, so index 0 is reported as argument 1. An index past the
// end makes at() throw, which Call turns into an error when a handler is running.
Result<std::string> ArgString(const json& args, size_t index) {
  const json& v = args.at(index);
  if (!v.is_string()) return Fail(fmt::format("第 {} 个参数必须是字符串", index + 1), ErrorCode::Invalid);
  return v.get<std::string>();
}

Result<bool> ArgBool(const json& args, size_t index) {
  const json& v = args.at(index);
  if (!v.is_boolean()) return Fail(fmt::format("第 {} 个参数必须是布尔值", index + 1), ErrorCode::Invalid);
  return v.get<bool>();
}

Result<std::vector<std::string>> ArgStrings(const json& args, size_t index) {
  const json& v = args.at(index);
  std::vector<std::string> out;
  // Null counts as an empty list, but a null inside the list is refused like any other item that
  // is not a string.
  if (v.is_null()) return out;
  if (!v.is_array()) return Fail(fmt::format("第 {} 个参数必须是字符串列表", index + 1), ErrorCode::Invalid);
  for (const json& item : v) {
    if (!item.is_string())
      return Fail(fmt::format("第 {} 个参数必须是字符串列表", index + 1), ErrorCode::Invalid);
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace mv
