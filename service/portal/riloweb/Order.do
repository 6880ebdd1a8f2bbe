<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>业务订购</title></head>
<body>
<h1>业务订购</h1>
<p>演示服务没有可订购的业务。</p>
<p><small>本机演示服务的门户页面</small></p>
</body></html>
