#pragma once
// What a step at a boundary answers (the host's files, the build): its value, or the one problem
// that stopped it. The problem names its kind, for the code that acts on it; says it in words,
// for the person who reads it; and names the file it is about, where there is one. The engine
// keeps its own result codes inside its volume; this is for what crosses into and out of it.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace dovrel {

template <typename Kind>
struct Problem {
  Kind kind;
  std::string text;
  std::string path;  // empty when it is about no one file
};

template <typename T, typename Kind>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Expected(Problem<Kind> problem) : state_(std::in_place_index<1>, std::move(problem)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  // The value; only when there is one.
  T& operator*() & { return std::get<0>(state_); }
  const T& operator*() const& { return std::get<0>(state_); }
  T&& operator*() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &std::get<0>(state_); }
  const T* operator->() const { return &std::get<0>(state_); }
  // The problem; only when there is no value.
  const Problem<Kind>& problem() const& { return std::get<1>(state_); }
  Problem<Kind>&& problem() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Problem<Kind>> state_;
};

// A step that answers nothing but whether it went through.
template <typename Kind>
class [[nodiscard]] Expected<void, Kind> {
 public:
  Expected() = default;
  Expected(Problem<Kind> problem) : problem_(std::move(problem)) {}

  bool has_value() const { return !problem_; }
  explicit operator bool() const { return has_value(); }
  const Problem<Kind>& problem() const& { return *problem_; }
  Problem<Kind>&& problem() && { return std::move(*problem_); }

 private:
  std::optional<Problem<Kind>> problem_;
};

}  // namespace dovrel
