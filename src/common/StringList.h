#pragma once

// An ordered list of byte strings: reply lines, listings, addresses.

#include <cstdint>
#include <string>
#include <vector>

class TStringList {
public:
    TStringList() = default;

    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    // Throws EStringListError "List index out of bounds (%d)" outside 0..Count-1.
    const std::string& Strings(int32_t index) const;
    const std::string& operator[](int32_t index) const { return Strings(index); }
    const std::vector<std::string>& Items() const { return items_; }

    void Add(std::string line) { items_.push_back(std::move(line)); }
    void Delete(int32_t index);
    void Clear() { items_.clear(); }
    void Assign(const TStringList& source) { items_ = source.items_; }
    int32_t IndexOf(const std::string& line) const;

    // Replaces the content by the text's lines. A line ends at CR LF, a lone CR or a lone LF; the
    // breaks are dropped, an empty line between two breaks is kept, a break at the very end adds
    // nothing, and a NUL character ends the text.
    void SetText(const std::string& text);
    // Every line followed by CR LF.
    std::string Text() const;

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<std::string> items_;
};
