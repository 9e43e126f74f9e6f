-- Grid: evenly spaced lines over the whole picture, for lining up samples.
-- In relative coordinates (pixels of the image as the live view shows it) the
-- grid stays on the picture at every zoom and panning, and saved images and
-- recorded videos get the same grid.

function onLoad()
    addIntParameter("Columns", 2, 64, 8)
    addIntParameter("Rows", 2, 64, 6)
    addIntParameter("Line width", 1, 10, 1)
    addColorParameter("Color", 0xFF40FF40)
    addFloatParameter("Opacity", 0.1, 1.0, 0.6)
end

function onInitialize()
end

function onRender()
    EnabledRelativeCoordinates()
    local width, height = graphicsWidth(), graphicsHeight()
    if width <= 0 or height <= 0 then
        return
    end
    local columns, rows = getIntParameter("Columns"), getIntParameter("Rows")
    setColor(getColorParameter("Color"))
    setAlpha(getFloatParameter("Opacity"))
    setLineWidth(getIntParameter("Line width"))
    for i = 1, columns - 1 do
        local x = width * i / columns
        drawLine(x, 0, x, height)
    end
    for i = 1, rows - 1 do
        local y = height * i / rows
        drawLine(0, y, width, y)
    end
end

function onClose()
end
