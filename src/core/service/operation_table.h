#pragma once
// The table of bound operations: name -> (arity, lane, handler). A row is usually bound
// straight to a DownloaderService member function: its parameters give the arity and how each
// JSON argument is decoded, its result how the answer is written (null for none).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace mv {

class DownloaderService;

//! Where a host runs a call: operations that can take minutes (installation, upgrade,
//! uninstall, catalogue loads, dialogs that load what they pick) run on the long lane, so
//! they never hold the workers that the quick ones (state queries, AppInfo) need.
enum class Lane { Quick, Long };

// Argument decoding; a wrong JSON type fails with ErrorCode::Invalid.
Result<std::string> ArgString(const nlohmann::json& args, size_t index);
Result<bool> ArgBool(const nlohmann::json& args, size_t index);
//! A list of strings; JSON null decodes as an empty list.
Result<std::vector<std::string>> ArgStrings(const nlohmann::json& args, size_t index);

//! The table's refusal of a name it has no row for (a host that routes by name gives it too).
Error UnknownOperationError(std::string_view name);

//! Turns a Result<void> into the table's null answer.
inline Result<nlohmann::json> NullResult(Result<void> r) {
  if (!r) return std::unexpected(std::move(r).error());
  return nlohmann::json(nullptr);
}

namespace operation_rows {

// The JSON argument decoder of each parameter type a bound member function may take.
template <typename T>
Result<T> Decode(const nlohmann::json& args, size_t index) = delete;
template <>
inline Result<std::string> Decode<std::string>(const nlohmann::json& args, size_t index) {
  return ArgString(args, index);
}
template <>
inline Result<bool> Decode<bool>(const nlohmann::json& args, size_t index) {
  return ArgBool(args, index);
}
template <>
inline Result<std::vector<std::string>> Decode<std::vector<std::string>>(const nlohmann::json& args, size_t index) {
  return ArgStrings(args, index);
}

template <typename T>
struct IsResult : std::false_type {};
template <typename T>
struct IsResult<Result<T>> : std::true_type {};

//! The answer of a member function's result: null for void, the value's JSON otherwise; a
//! failed Result passes its error on.
template <typename R>
Result<nlohmann::json> Answer(R&& result) {
  using T = std::remove_cvref_t<R>;
  if constexpr (IsResult<T>::value) {
    if (!result) return std::unexpected(std::move(result).error());
    if constexpr (std::is_void_v<typename T::value_type>) return nlohmann::json(nullptr);
    else return nlohmann::json(std::move(*result));
  } else {
    return nlohmann::json(std::forward<R>(result));
  }
}

template <typename M>
struct Method;
template <typename R, typename... A>
struct Method<R (DownloaderService::*)(A...)> {
  using Result = R;
  using Params = std::tuple<std::remove_cvref_t<A>...>;
};
template <typename R, typename... A>
struct Method<R (DownloaderService::*)(A...) const> : Method<R (DownloaderService::*)(A...)> {};

//! Decodes every argument (the first failure, in argument order, is the answer), calls the
//! member function and hands its result to answer.
template <auto Fn, typename AnswerFn, size_t... I>
Result<nlohmann::json> Invoke(DownloaderService& svc, const nlohmann::json& args, const AnswerFn& answer,
                              std::index_sequence<I...>) {
  using Params = typename Method<decltype(Fn)>::Params;
  std::tuple<Result<std::tuple_element_t<I, Params>>...> decoded{
      Decode<std::tuple_element_t<I, Params>>(args, I)...};
  std::optional<Error> failed;
  ((failed || std::get<I>(decoded) ? void() : void(failed = std::get<I>(decoded).error())), ...);
  if (failed) return std::unexpected(std::move(*failed));
  if constexpr (std::is_void_v<typename Method<decltype(Fn)>::Result>) {
    (svc.*Fn)(std::move(*std::get<I>(decoded))...);
    return nlohmann::json(nullptr);
  } else {
    return answer((svc.*Fn)(std::move(*std::get<I>(decoded))...));
  }
}

}  // namespace operation_rows

class OperationTable {
 public:
  using Handler = std::function<Result<nlohmann::json>(DownloaderService&, const nlohmann::json& args)>;

  //! Registers an operation taking exactly arity arguments. A name registered twice is a
  //! fault in the program, found when the table is built: throws std::logic_error.
  void Add(std::string name, size_t arity, Lane lane, Handler handler);

  //! A row bound to the member function Fn: one argument per parameter, decoded by its type;
  //! the result answered as its JSON (null for void), or through answer when given.
  template <auto Fn>
  void Bind(std::string name, Lane lane = Lane::Quick) {
    Bind<Fn>(std::move(name), lane, [](auto&& r) { return operation_rows::Answer(std::forward<decltype(r)>(r)); });
  }
  template <auto Fn, typename AnswerFn>
  void Bind(std::string name, Lane lane, AnswerFn answer) {
    constexpr size_t arity = std::tuple_size_v<typename operation_rows::Method<decltype(Fn)>::Params>;
    Add(std::move(name), arity, lane, [answer](DownloaderService& svc, const nlohmann::json& args) {
      return operation_rows::Invoke<Fn>(svc, args, answer, std::make_index_sequence<arity>{});
    });
  }

  Result<nlohmann::json> Call(DownloaderService& svc, std::string_view name, const nlohmann::json& args) const;
  std::vector<std::string> Names() const;
  //! The argument count of name; empty for an unknown name.
  std::optional<size_t> Arity(std::string_view name) const;
  //! The lane of name; an unknown name is answered at once, so it goes to the quick lane.
  Lane LaneOf(std::string_view name) const;

 private:
  struct Row {
    std::string name;
    size_t arity;
    Lane lane;
    Handler handler;
  };
  const Row* find(std::string_view name) const;
  std::vector<Row> rows_;
};

//! Adds every row of the service (operations/operation_rows.cpp, the one table file).
void RegisterOperations(OperationTable& table);

}  // namespace mv
