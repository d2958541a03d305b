// Fixed message texts of the expression parser, exactly as they are raised.
//
// Compile and evaluation errors are raised as EParserException unless noted; the two word
// list messages at the end are raised with the base class Exception.
#pragma once

namespace PrsStr {
// Compile errors.
inline constexpr const char* UnknownVariablePrefix = "Unknown variable '";
inline constexpr const char* UnknownVariableSuffix = "' found.";
inline constexpr const char* UnequalBrackets = "Unequal brackets";
inline constexpr const char* MissingOperatorPrefix = "Missing operator between '";
inline constexpr const char* MissingOperatorMiddle = "' and '";
inline constexpr const char* MissingOperatorSuffix = "'";
inline constexpr const char* EmptyBrackets = "Empty brackets ()";
inline constexpr const char* MissingOperatorBrackets = "Missing operator between )(";
inline constexpr const char* MissingOperatorAfterBracket =
    "Missing operator between ) and constant/variable";
inline constexpr const char* MissingOperatorBeforeBracket =
    "Missing operator between constant/variable and (";
inline constexpr const char* OperandMissing = "Operand/function missing";
inline constexpr const char* TooFewArguments = "Function or operand has too few arguments";
inline constexpr const char* ArgumentTypeMismatch = "Argument type mismatch";
inline constexpr const char* TooManyArguments = "Function or operand has too many arguments";
inline constexpr const char* TooManyArgumentLetters = "Too many arguments";

// Errors of our own for input the compiler cannot handle safely.
inline constexpr const char* EmptyArgument = "Empty argument";
inline constexpr const char* NestedTooDeeply = "Expression nested too deeply";
inline constexpr const char* ValueTooLong = "Expression value too long";
inline constexpr const char* KeyWidthVaries =
    "The width of a text key cannot depend on the record: give SPACE, REPLICATE, PADL, PADR and "
    "STR a constant width";

// Word list errors (base class Exception).
inline constexpr const char* CannotReplaceArgCount =
    "Cannot replace variable/function MaxFunctionArg doesn't match";
inline constexpr const char* CannotReplaceKind =
    "Cannot replace variable/function of another kind while expression present";
inline constexpr const char* CannotUndefine =
    "Cannot undefine function/variable while expression present";

// Platform conversion errors (EConvertError) and the floating-point overflow (EOverflow).
inline constexpr const char* InvalidInteger = "'%s' is not a valid integer value";
inline constexpr const char* InvalidFloat = "'%s' is not a valid floating point value";
inline constexpr const char* FloatOverflow = "Floating point overflow";
}  // namespace PrsStr
