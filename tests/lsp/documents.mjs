// Texts the suites share, and what the server says about them.

export const range = (l1, c1, l2, c2) => ({ start: { line: l1, character: c1 }, end: { line: l2, character: c2 } });
export const error = (message, r) => ({ range: r, severity: 1, source: 'Лирна', message });

// The emoji before '@' is two UTF-16 units, so a byte or code point count gives a wrong column.
export const EMOJI = 'функция главная()\n    т = "😀" @\nконец\n';
export const EMOJI_FIXED = EMOJI.replace(' @', '');
export const EMOJI_ERROR = error("неожиданный символ: '@'", range(1, 13, 1, 14));

export const TYPE_ERROR = 'функция главная()\n    имя = "Аня"\n    вывести(имя + 1)\nконец\n';
export const TYPE_ERROR_ERROR = error(
  '[без точной позиции] нельзя выполнить арифметическую операцию над разными типами: текст и целое',
  range(0, 0, 0, 1),
);

export const ERROR_CASES = [
  { name: 'lexer, column in UTF-16 units', text: EMOJI, diagnostic: EMOJI_ERROR },
  {
    name: 'parser',
    text: 'х = 1 у = 2\n',
    diagnostic: error('конец присваивания: после оператора нужен перевод строки или «;», но встретилось имя «у»', range(0, 6, 0, 7)),
  },
  {
    name: 'enum variant with data used without parentheses',
    text: 'перечисление Фигура\n    Круг(дробное радиус)\nконец\nф = Фигура.Круг\n',
    diagnostic: error(
      'Ошибка в перечислении или «выбрать» на строке 4: у варианта «Фигура.Круг» есть данные (1 значение): вызывайте его со скобками',
      range(0, 0, 0, 1),
    ),
  },
  { name: 'types, no exact position', text: TYPE_ERROR, diagnostic: TYPE_ERROR_ERROR },
];

// A document with a structure, a method, an enum, functions and calls.
export const D = `структура Точка
    целое х
    целое у
    функция сдвинуть(целое д): целое
        вернуть это.х + д
    конец
конец

перечисление Цвет
    Красный
    Синий
конец

функция сложить(целое а, целое б): целое
    вернуть а + б
конец

функция главная()
    т = Точка(1, 2)
    сумма = сложить(т.х, 3)
    вывести(т.сдвинуть(сумма))
конец
`;

// A text that imports a module gets no type diagnostics, even with a type error in it.
export const WITH_IMPORT = 'подключить матем\n' + TYPE_ERROR;

export const CLEAN_CASES = [
  { name: 'the emoji text without the stray character', text: EMOJI_FIXED },
  { name: 'a type error after an import', text: WITH_IMPORT },
  { name: 'structure, enum and functions', text: D },
];
