// Russian verbs: the verb-form rule that maps a written form to its possible infinitives.
// The rule knows no dictionary and overgenerates on purpose; its callers (the phrase statements
// of the parser, verb selection) decide which candidate names something real. Pure: no state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace лирна::глаголы {

// True when the word is the infinitive itself or one of the word's infinitive candidates.
bool форма_глагола(std::string_view слово, std::string_view инфинитив);

// The infinitives the word may be a form of, in order of first finding, without duplicates,
// empty texts or the word itself; empty when no ending fits.
std::vector<std::string> неопределённые_формы(std::string_view слово);

// The stem followed by its alternation variants («пиш» -> «пиш», «пис»); never empty.
std::vector<std::string> основы(std::string_view основа);

// Appends the text unless it is empty or already in the list.
void добавить_уникально(std::vector<std::string>& список, std::string_view текст);

}  // namespace лирна::глаголы
