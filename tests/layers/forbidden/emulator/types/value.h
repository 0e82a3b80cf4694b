// Fine.
#pragma once
