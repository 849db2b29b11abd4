#pragma once

// Why the AI setup guidance is shown.
enum class OllamaSetupReason { notInstalled, wontStart };
